#include "config/AppState.h"

#include "config/AppConfig.h"
#include "platform/Errors.h"

namespace {
AppState* g_state = nullptr;
}

AppState::AppState() { g_state = this; }

AppState::~AppState() {
  if (g_state == this) g_state = nullptr;
}

AppState& App() {
  if (!g_state) throw plat::NilObjectException("NilObjectException: no application object");
  return *g_state;
}

std::string AppState::StartTitle() const {
  return "Start :: " + std::to_string(MajorVersion()) + "." + std::to_string(MinorVersion()) + "." +
         std::to_string(BugVersion()) + "." + std::to_string(NonReleaseVersion()) + " " + BuildDateShort();
}
