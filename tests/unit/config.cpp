// Seeding and reading the configuration; the launcher's folders.
#include <gtest/gtest.h>

#include <optional>

#include "config/AppConfig.h"
#include "platform/Errors.h"
#include "support/Support.h"
#include "util/AppUtils.h"

namespace {

using test::fs::path;

// Fixture giving each test a fresh temporary folder laid out as the launcher's folder, an app
// built over it and a log capture. Members are constructed in declaration order, so folder exists
// before app is made from it.
class Config : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::LauncherFolder folder{tmp.path()};
  std::unique_ptr<app::App> app = test::makeApp(folder);
  test::LogCapture log;

  // start.xml sits directly in the temporary folder and Config.xml in Settings/Info below it; the
  // tests compare these two paths with the bundle seeds.
  path startXml() const { return tmp.path() / "start.xml"; }
  path configXml() const { return tmp.path() / "Settings/Info/Config.xml"; }

  // Builds a fresh AppConfig, lets loadConfig seed and read the files, then installs it as
  // App().config so later AppUtils calls in the same test see it; each call replaces the previous
  // config.
  std::shared_ptr<AppConfig> load() {
    auto c = std::make_shared<AppConfig>();
    c->loadConfig();
    App().config = c;
    return c;
  }
};

// Content of a seed as stored in the bundle resources, for comparing with what load copied out.
std::string seed(const std::string& name) { return test::readFile(path(BUNDLE_RESOURCES) / name); }

// Neither file exists beforehand: load copies both seeds byte for byte, reads exec from the
// freshly copied start.xml in the same run, and makes Settings/Info with a logged mkdir -p on the
// quoted path.
TEST_F(Config, MissingFilesAreSeededAndReadInTheSameRun) {
  auto c = load();
  EXPECT_EQ(test::readFile(startXml()), seed("start.xml"));
  EXPECT_EQ(test::readFile(configXml()), seed("Config.xml"));
  EXPECT_EQ(App().infoPath, tmp.path() / "Settings/Info");
  EXPECT_EQ(c->get("env", "exec"), "Client");
  EXPECT_TRUE(log.contains("Execute cmd: mkdir -p \"" + (tmp.path() / "Settings/Info").string() + "\""));
}

// An existing start.xml is read as written, and an existing empty Config.xml stays empty rather
// than being seeded again.
TEST_F(Config, PresentFilesAreNeverOverwritten) {
  test::writeFile(startXml(), "<s><env><exec>Mine</exec></env></s>");
  test::writeFile(configXml(), "");
  auto c = load();
  EXPECT_EQ(test::readFile(startXml()), "<s><env><exec>Mine</exec></env></s>");
  EXPECT_EQ(test::readFile(configXml()), "");
  EXPECT_EQ(c->get("env", "exec"), "Mine");
  // The settings folder was there: no shell command ran for it.
  EXPECT_FALSE(log.contains("mkdir"));
}

struct Shape {
  const char* name;
  const char* xml;
  const char* section;
  const char* key;
  std::optional<std::string> value;  // nullopt: the key is absent
};

// Makes gtest print only the row's name when a case fails, instead of dumping the struct's bytes.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class ConfigShapes : public Config, public ::testing::WithParamInterface<Shape> {};

// With a value, get must return exactly that text; without one it must throw KeyNotFoundException,
// which keeps an empty value (empty_exec) apart from an absent key.
TEST_P(ConfigShapes, DictionaryFollowsTheDocument) {
  const Shape& s = GetParam();
  test::writeFile(startXml(), s.xml);
  auto c = load();
  if (s.value) {
    EXPECT_EQ(c->get(s.section, s.key), *s.value);
  } else {
    EXPECT_THROW(c->get(s.section, s.key), plat::KeyNotFoundException);
  }
}

// Malformed and non-XML input leave an empty dictionary instead of making load fail; a repeated
// section replaces the earlier one whole, so exec from the first env is lost; attributes never
// become keys; text keeps its spaces; the root's tag name is not checked. Each instance is named
// after its row's name field.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigShapes,
    ::testing::Values(
        Shape{"malformed", "<start><env><exec>Client</exec></env>", "env", "exec", std::nullopt},
        Shape{"not_xml", "hello", "env", "exec", std::nullopt},
        Shape{"repeated_tag_later_wins", "<r><env><exec>A</exec><exec>B</exec></env></r>", "env", "exec", "B"},
        Shape{"repeated_section_later_wins", "<r><env><exec>A</exec></env><env><target>t</target></env></r>", "env",
              "exec", std::nullopt},
        Shape{"attributes_ignored", "<r a='1'><env exec='X'><exec k='v'>C</exec></env></r>", "env", "exec", "C"},
        Shape{"attribute_is_no_key", "<r><env exec='X'><target>t</target></env></r>", "env", "exec", std::nullopt},
        Shape{"empty_exec", "<r><env><exec></exec></env></r>", "env", "exec", ""},
        Shape{"values_not_trimmed", "<r><net><wwwhost> http://h </wwwhost></net></r>", "net", "wwwhost",
              " http://h "},
        Shape{"env_without_exec", "<r><env><target>live</target></env></r>", "env", "exec", std::nullopt},
        Shape{"any_root_tag", "<whatever><env><target>live</target></env></whatever>", "env", "target", "live"}),
    [](const auto& info) { return std::string(info.param.name); });

// Loose text beside child elements is dropped, a section holding only text becomes an empty
// dictionary, and nested elements become nested dictionaries, so env ends up with exactly two
// entries: exec and deep.
TEST_F(Config, NestedElementsBecomeDictionariesAndTextOnlySectionsEmpty) {
  test::writeFile(startXml(), "<r>plain<note>only text</note><env>lost<exec>C</exec><deep>x<a>1</a></deep></env></r>");
  auto c = load();
  EXPECT_TRUE(c->configData.at("note").dict().empty());
  const ConfigDict& env = c->configData.at("env").dict();
  EXPECT_EQ(env.at("exec").text(), "C");
  ASSERT_TRUE(env.at("deep").isDict());
  EXPECT_EQ(env.at("deep").dict().at("a").text(), "1");
  EXPECT_EQ(env.size(), 2u);
}

// With exec empty there is no main program at first; once a plain file named .app appears in the
// launcher folder, it is returned.
TEST_F(Config, MainProgramIsFoundByExecNameFileOrFolder) {
  test::writeFile(startXml(), "<r><env><exec></exec></env></r>");
  load();
  EXPECT_FALSE(AppUtils::getMainProgramFile());
  test::writeFile(tmp.path() / ".app", "a file counts too");
  ASSERT_TRUE(AppUtils::getMainProgramFile());
  EXPECT_EQ(*AppUtils::getMainProgramFile(), tmp.path() / ".app");
}

// Clearing the log first keeps the mkdir from seeding Settings/Info out of the count. Two calls
// while _updates exists give one mkdir; after the folder is removed, the next call makes it again.
TEST_F(Config, UpdatesFolderIsMadeWhenMissingAtEveryCall) {
  load();
  log.clear();
  EXPECT_EQ(AppUtils::getUpdatesPath(), tmp.path() / "_updates");
  EXPECT_EQ(AppUtils::getUpdatesPath(), tmp.path() / "_updates");
  auto lines = log.lines();
  // rfind with position 0 is a prefix test, so only lines that start with the command are counted.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Execute cmd: mkdir", 0) == 0; }),
            1);
  test::fs::remove(tmp.path() / "_updates");
  AppUtils::getUpdatesPath();
  EXPECT_TRUE(test::fs::is_directory(tmp.path() / "_updates"));
}

// Moved to another disk and linked: the link goes, whatever it leads to,
// and the updates folder is a real folder again.
TEST_F(Config, UpdatesFolderInPlaceOfALinkIsARealFolder) {
  load();
  test::TempDir elsewhere;
  test::writeFile(elsewhere.path() / "notes.txt", "notes");
  // The link leads to a real folder holding a file. Afterwards the link is gone, _updates is an
  // empty real folder, and the file it led to is untouched, so removal does not follow the link.
  test::fs::create_directory_symlink(elsewhere.path(), tmp.path() / "_updates");
  EXPECT_EQ(AppUtils::getUpdatesPath(), tmp.path() / "_updates");
  EXPECT_FALSE(test::fs::is_symlink(tmp.path() / "_updates"));
  EXPECT_TRUE(test::fs::is_directory(tmp.path() / "_updates"));
  EXPECT_TRUE(test::fs::is_empty(tmp.path() / "_updates"));
  EXPECT_EQ(test::readFile(elsewhere.path() / "notes.txt"), "notes");

  // The disk it led to unplugged: the link goes all the same.
  test::fs::remove(tmp.path() / "_updates");
  // A dangling link whose target does not exist is still replaced. symlink_status inspects the
  // entry itself, and unplugged must not have been created through the link.
  test::fs::create_directory_symlink(tmp.path() / "unplugged", tmp.path() / "_updates");
  EXPECT_EQ(AppUtils::getUpdatesPath(), tmp.path() / "_updates");
  EXPECT_TRUE(test::fs::is_directory(test::fs::symlink_status(tmp.path() / "_updates")));
  EXPECT_FALSE(test::fs::exists(tmp.path() / "unplugged"));
}

// The parameter names the folder that cannot be made: Settings/Info fails during load, _updates
// during getUpdatesPath.
class UnmakeableFolder : public Config, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnmakeableFolder, ShowsItsPathAndQuits) {
  const path folder = tmp.path() / GetParam();
  // A volume that takes nothing there: mkdir fails, whoever runs it.
  test::Tools tools(tmp.path() / "bin");
  // The mkdir script fails only when its second argument, the path after -p, ends in the chosen
  // folder. Every other call goes on to /bin/mkdir, so the other folder is still made.
  tools.script("mkdir", "case \"$2\" in */" + std::string(GetParam()) +
                            ") echo 'mkdir: Read-only file system'; exit 1;; esac\nexec /bin/mkdir \"$@\"");
  test::DialogDriver dialogs;
  // For Settings/Info the throw comes from load and getUpdatesPath is never reached; for _updates
  // load succeeds and getUpdatesPath throws. Either way, exactly one dialog naming the full path
  // is shown, the quit flag is set, and the attempted mkdir -p is logged.
  EXPECT_THROW(
      {
        load();
        AppUtils::getUpdatesPath();
      },
      plat::QuitSignal);
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text, "Impossibile creare il percorso: " + folder.string());
  EXPECT_TRUE(plat::quitting());
  EXPECT_TRUE(log.contains("Execute cmd: mkdir -p \"" + folder.string() + "\""));
}

// Names the two instances Updates or Settings by the folder's first character.
INSTANTIATE_TEST_SUITE_P(Folders, UnmakeableFolder, ::testing::Values("Settings/Info", "_updates"),
                         [](const auto& info) { return std::string(info.param[0] == '_' ? "Updates" : "Settings"); });

class MissingSeed : public Config, public ::testing::WithParamInterface<const char*> {};

// A seed missing from the bundle makes load throw IOException and leaves no file behind. Once the
// file already exists in place, the missing seed is never needed and load succeeds.
TEST_P(MissingSeed, IsAnErrorOnlyWhenTheFileHasToBeSeeded) {
  const std::string name = GetParam();
  test::fs::remove(tmp.path() / "SorvelStart.app/Contents/Resources" / name);
  EXPECT_THROW(load(), plat::IOException);
  EXPECT_FALSE(test::fs::exists(name == "start.xml" ? startXml() : configXml()));
  test::writeFile(name == "start.xml" ? startXml() : configXml(), "<start/>");
  EXPECT_NO_THROW(load());
}

INSTANTIATE_TEST_SUITE_P(Seeds, MissingSeed, ::testing::Values("start.xml", "Config.xml"),
                         [](const auto& info) { return std::string(info.param[0] == 's' ? "Start" : "Config"); });

// getAppPath returns the temporary folder that holds the bundle, compared as a string.
TEST_F(Config, AppPathIsTheFolderHoldingTheBundle) { EXPECT_EQ(AppUtils::getAppPath(), tmp.path().string()); }

}  // namespace
