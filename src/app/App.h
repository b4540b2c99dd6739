#pragma once
// The application object: start-up, the unhandled-error message and the four
// actions that hand control from one road to the next.
#include <string>
#include <vector>

#include "config/AppState.h"

namespace app {

class App : public AppState {
 public:
  App() = default;
  void Event_Open() override;
  void Event_NewDocument() override;
  bool Event_UnhandledException(const std::vector<std::string>& stack) override;
  void LaunchUpdater() override;
  void LaunchMainProgram() override;
  void LoginUser() override;
  void CheckSelfUpdate() override;

  // The text of the unhandled-error message.
  static std::string unhandledMessage(const std::vector<std::string>& stack);
};

// Creates the start window and delivers the Open and NewDocument events;
// main() has Application::Run call it once the event loop runs.
void lateStartup(App& app);

}  // namespace app
