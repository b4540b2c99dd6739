// Remote names to local files, the installed list and the two builds.
#include <gtest/gtest.h>

#include "config/AppConfig.h"
#include "platform/Errors.h"
#include "support/Support.h"
#include "util/AppUtils.h"

namespace fs = std::filesystem;

namespace {

struct Installation {
  test::TempDir tmp;
  test::LauncherFolder folder{tmp.path()};
  std::unique_ptr<app::App> app = test::makeApp(folder);
  fs::path updates;

  explicit Installation(const std::string& target = "live") {
    folder.writeStartXml("http://127.0.0.1:9", "Client", target);
    auto config = std::make_shared<AppConfig>();
    config->loadConfig();
    app->config = config;
    updates = AppUtils::getUpdatesPath();
    app->workPath = updates;
    app->fileRemoteList = updates / "remote.xml";
    app->fileLocalList = updates / "local.xml";
    app->fileLocalBuild = updates / "build.txt";
  }
  fs::path root() const { return folder.root(); }
};

}  // namespace

TEST(AppLookups, MapRemoteToLocalName) {
  Installation inst;
  struct Case {
    const char* remote;
    const char* local;
  } cases[] = {
      {"dist/live/lib/core.jar", "lib/core.jar"},
      {"dist/live/_osx_/Client.app.zip", "Client.app.zip"},
      {"dist/beta-live/docs/readme.txt", "docs/readme.txt"},
      {"dist/live/sub/live/x.cfg", "x.cfg"},
      {"dist/LIVE/x.cfg", "x.cfg"},
      {"live/x.cfg", "live/x.cfg"},
      {"dist/lively/x.cfg", "dist/lively/x.cfg"},
      {"dist/other/_OSX_/x.cfg", "dist/other/x.cfg"},
      {"dist/live/old-obsolete/x.jar", ""},
      {"dist/live/OBSOLETE.jar", ""},
      // Names that would leave the launcher folder.
      {"../x", ""},
      {"/etc/x", ""},
      {"dist/live/../../x", ""},
      {"dist/live/lib/..", ""},
      {"dist/live//etc/x", ""},
      {"dist/live/._osx_/./x", ""},
      {"dist/live/a..b/x", "a..b/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(AppUtils::mapRemote2LocalFileName(c.remote), c.local) << c.remote;
}

TEST(AppLookups, NameLongerThanAnyPathHasNoLocalCounterpart) {
  Installation inst;
  const std::string longest(4000, 'a');
  EXPECT_EQ(AppUtils::mapRemote2LocalFileName("dist/live/" + longest), longest);
  EXPECT_EQ(AppUtils::mapRemote2LocalFileName("dist/live/" + std::string(100000, 'a')), "");
}

TEST(AppLookups, TargetIsPartOfThePattern) {
  Installation inst("l.ve");
  EXPECT_EQ(AppUtils::mapRemote2LocalFileName("dist/love/x.cfg"), "x.cfg");
}

TEST(AppLookups, MappingNeedsTheTarget) {
  Installation inst;
  test::writeFile(inst.root() / "start.xml", "<start><env><exec>Client</exec></env></start>");
  auto config = std::make_shared<AppConfig>();
  config->loadConfig();
  inst.app->config = config;
  EXPECT_THROW(AppUtils::mapRemote2LocalFileName("dist/obsolete/x"), plat::KeyNotFoundException);
}

TEST(AppLookups, FindsTheStagedCopyBeforeTheInstalledOne) {
  Installation inst;
  test::writeFile(inst.root() / "lib/core.jar", "installed");
  test::writeFile(inst.root() / "lib/only-installed.jar", "installed");
  test::writeFile(inst.updates / "lib/core.jar", "staged");
  fs::create_directories(inst.root() / "Client.app");
  test::writeFile(inst.root() / "x", "not to be found through an unsafe name");
  // Links in the updates folder, at a file and on the way to one, leading to
  // what a download could have brought: no download makes a link, so the
  // installed copy counts.
  test::TempDir outside;
  test::writeFile(outside.path() / "data/a.txt", "new");
  test::writeFile(inst.root() / "data/a.txt", "installed");
  test::writeFile(inst.root() / "deep/b.txt", "installed");
  fs::create_directories(inst.updates / "data");
  fs::create_symlink(outside.path() / "data/a.txt", inst.updates / "data/a.txt");
  fs::create_directory_symlink(outside.path() / "data", inst.updates / "deep");
  test::writeFile(outside.path() / "data/b.txt", "new");

  struct Case {
    const char* remote;
    std::optional<fs::path> found;
  } cases[] = {
      {"dist/live/lib/core.jar", inst.updates / "lib/core.jar"},
      {"dist/live/lib/only-installed.jar", inst.root() / "lib/only-installed.jar"},
      {"dist/live/_osx_/Client.app", inst.root() / "Client.app"},
      {"dist/live/lib/missing.jar", std::nullopt},
      {"dist/live/old-obsolete/x.jar", std::nullopt},  // not the updates folder itself
      {"dist/live/_updates/../x", std::nullopt},
      {"dist/live/data/a.txt", inst.root() / "data/a.txt"},
      {"dist/live/deep/b.txt", inst.root() / "deep/b.txt"},
  };
  for (const Case& c : cases) {
    std::optional<fs::path> got = AppUtils::findLocalFileFromRemoteName(c.remote);
    ASSERT_EQ(got.has_value(), c.found.has_value()) << c.remote;
    if (got) {
      EXPECT_TRUE(fs::equivalent(*got, *c.found)) << c.remote << " -> " << *got;
    }
  }
}

TEST(AppLookups, EntryOfTheInstalledList) {
  Installation inst;
  EXPECT_FALSE(AppUtils::getFileInfoFromLocalList("lib/core.jar"));  // no local.xml
  test::writeFile(inst.app->fileLocalList,
                  "<list><build>7</build><files>"
                  "<file><hash>h0</hash></file>"
                  "<file><name>Lib/Core.jar</name><hash>h1</hash></file>"
                  "<file><name>lib/core.jar</name><hash>h2</hash></file>"
                  "</files></list>");
  test::LogCapture log;
  std::optional<Dict> entry = AppUtils::getFileInfoFromLocalList("lib/core.jar");
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (Dict{{"name", "Lib/Core.jar"}, {"hash", "h1"}}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"file"});
  EXPECT_FALSE(AppUtils::getFileInfoFromLocalList("lib/other.jar"));

  for (const char* text : {"<list><build>7</build></list>", "not xml"}) {
    test::writeFile(inst.app->fileLocalList, text);
    EXPECT_FALSE(AppUtils::getFileInfoFromLocalList("lib/core.jar")) << text;
  }
}

TEST(AppLookups, Builds) {
  Installation inst;
  EXPECT_EQ(AppUtils::getBuildFromLocalFile(), "");
  EXPECT_EQ(AppUtils::getBuildFromRemoteFile(), "");
  test::writeFile(inst.app->fileLocalBuild, "1234\n");
  EXPECT_EQ(AppUtils::getBuildFromLocalFile(), "1234\n");
  struct Case {
    const char* remote;
    const char* build;
  } cases[] = {
      {"<list><files/><build>1234</build><build>99</build></list>", "1234"},
      {"<list><files><build>5</build></files></list>", ""},
      {"Errore: utente non valido", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    test::writeFile(inst.app->fileRemoteList, c.remote);
    EXPECT_EQ(AppUtils::getBuildFromRemoteFile(), c.build) << c.remote;
  }
}
