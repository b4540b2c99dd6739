#pragma once
// A launcher folder with its configuration read and the run state pointed at
// its updates folder, as the update window leaves it before a worker starts.
#include <gtest/gtest.h>

#include "config/AppConfig.h"
#include "support/Support.h"

namespace test {

class WorkerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.writeStartXml();
    app->config = std::make_shared<AppConfig>();
    app->config->loadConfig();
    app->workPath = updates;
    app->fileRemoteList = updates / "remote.xml";
    app->fileLocalList = updates / "local.xml";
    app->fileLocalBuild = updates / "build.txt";
    fs::create_directories(updates);
  }

  TempDir tmp;
  LauncherFolder folder{tmp.path()};
  std::unique_ptr<app::App> app = makeApp(folder);
  fs::path updates = tmp.path() / "_updates";
};

}  // namespace test
