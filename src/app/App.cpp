/*
 * App's handlers for the open and new-document events set AutoQuit. CheckSelfUpdate pings: with an
 * answer, it checks Java and opens the updater window; without one, it starts the main program and
 * quits. lateStartup makes a SplashWindow and then fires both events.
 */
#include "app/App.h"

#include "app/SplashWindow.h"
#include "java/JavaChecker.h"
#include "platform/Dialogs.h"
#include "server/LoginWindow.h"
#include "text/LocalizedStrings.h"
#include "updater/UpdaterWindow.h"
#include "util/AppUtils.h"
#include "util/ShellUtils.h"

namespace app {

void App::Event_Open() { AutoQuit = true; }

void App::Event_NewDocument() { AutoQuit = true; }

// The stack frames follow the fixed lead, one per line: {"a","b"} gives "...Stack: a\nb". An empty
// stack leaves just the lead.
std::string App::unhandledMessage(const std::vector<std::string>& stack) {
  std::string text = "An error occurred. Please notify the author.  Stack: ";
  for (size_t i = 0; i < stack.size(); ++i) {
    if (i) text += "\n";
    text += stack[i];
  }
  return text;
}

bool App::Event_UnhandledException(const std::vector<std::string>& stack) {
  plat::msgBox(unhandledMessage(stack));
  plat::quit();
}

void App::LaunchUpdater() {
  JavaChecker().CheckJava();
  // Creating the window runs the opening steps of the run; when they ended it
  // already, the window is closed and there is nothing left to show.
  auto* updater = new UpdaterWindow();
  updater->Event_Open();
  if (updater->isOpen()) updater->show();
}

void App::LaunchMainProgram() {
  AppUtils::CloseSplash();
  if (auto bundle = AppUtils::getMainProgramFile()) {
    ShellUtils::runApplication(bundle->string());
  } else {
    plat::msgBox(LocalizedStrings::kErrorMainProgNotFound(""));
  }
  // The launcher quits whether or not the main program was found.
  plat::quit();
}

void App::LoginUser() {
  auto* w = new LoginWindow();
  w->Event_Open();
  w->show();
}

void App::CheckSelfUpdate() {
  if (ShellUtils::ping()) {
    LaunchUpdater();
  } else {
    LaunchMainProgram();
  }
}

void lateStartup(App& app) {
  SplashWindow();
  app.Event_Open();
  app.Event_NewDocument();
}

}  // namespace app
