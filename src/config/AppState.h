#pragma once
// The run state every part of the launcher shares through App(), and the four
// actions through which the windows hand control on.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Application.h"

class AppConfig;
class User;

class AppState : public plat::Application {
 public:
  AppState();
  ~AppState() override;

  std::shared_ptr<AppConfig> config;
  std::shared_ptr<User> user;
  std::string updateMode = "update";
  // An empty path means "none".
  std::filesystem::path infoPath;
  std::filesystem::path workPath;
  std::filesystem::path fileRemoteList;
  std::filesystem::path fileLocalList;
  std::filesystem::path fileLocalBuild;

  // "Start :: " + the four-part version + " " + the short build date: the
  // title the start and update windows open with.
  std::string StartTitle() const;

  virtual void LaunchUpdater() = 0;
  virtual void LaunchMainProgram() = 0;
  virtual void LoginUser() = 0;
  virtual void CheckSelfUpdate() = 0;
};

// The single application object.
AppState& App();
