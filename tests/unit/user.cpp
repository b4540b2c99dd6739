// The stored user record and its file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config/AppConfig.h"
#include "platform/Errors.h"
#include "server/User.h"
#include "support/Support.h"

namespace {

using Record = std::map<std::string, std::string>;

// Each Settings builds a fresh temporary launcher folder with a loaded AppConfig attached to the
// app, so every case starts with an info folder of its own.
struct Settings {
  test::TempDir tmp;
  test::LauncherFolder folder{tmp.path()};
  std::unique_ptr<app::App> app = test::makeApp(folder);
  Settings() {
    folder.writeStartXml();
    auto config = std::make_shared<AppConfig>();
    config->loadConfig();
    app->config = config;
  }
  std::filesystem::path userFile() const { return app->infoPath / "user.xml"; }
};

}  // namespace

// Constructing a User reads the file. A missing or malformed file gives no record and checkUser
// false. Otherwise each direct child of the root becomes a key, whatever the root's tag. A
// repeated tag keeps its last value, attributes and nested elements are dropped (so "group" maps
// to ""), and entities arrive decoded.
TEST(User, ReadsTheFileAsItIsFound) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    std::optional<Record> record;
  } cases[] = {
      {"no file", nullptr, std::nullopt},
      {"not well formed", "<user><user_id>1</user_id>", std::nullopt},
      {"empty root", "<user/>", Record{}},
      {"repeated tag", "<user><user_id>1</user_id><user_id>2</user_id></user>", Record{{"user_id", "2"}}},
      {"other root tag", "<person><username>x</username></person>", Record{{"username", "x"}}},
      {"attributes and nested elements",
       "<user><username id=\"9\">me<nick>no</nick></username><group><name>g</name></group></user>",
       Record{{"username", "me"}, {"group", ""}}},
      {"escaped and non-ASCII text", "<user><username>a&amp;b&lt;c \xc3\xa8\xe2\x82\xac</username></user>",
       Record{{"username", "a&b<c \xc3\xa8\xe2\x82\xac"}}},
  };
  for (const Case& c : cases) {
    Settings s;
    if (c.file) test::writeFile(s.userFile(), c.file);
    User user;
    EXPECT_EQ(user.userData, c.record) << c.name;
    EXPECT_EQ(user.checkUser(), c.record.has_value()) << c.name;
  }
}

// The first update stores a token and the second has none. The second must replace the whole
// record and the whole file, so "token" must not appear in the file afterwards.
TEST(User, UpdateReplacesFileAndRecordAndLogsNoValues) {
  Settings s;
  User user;
  ASSERT_FALSE(user.checkUser());
  user.updateUser({{"user_id", "42"}, {"username", "tester"}, {"token", "s3cr&t<"}});
  // The capture starts after the first update, so only the lines from the second update are
  // counted.
  test::LogCapture log;
  user.updateUser({{"user_id", "43"}, {"username", "t\xc3\xa9ster & <co>"}});
  EXPECT_EQ(user.userData, (Record{{"user_id", "43"}, {"username", "t\xc3\xa9ster & <co>"}}));
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "");
  // The log may name the keys but must not contain the values "43" or the user name.
  EXPECT_NE(log.lines()[1].find("user_id"), std::string::npos);
  EXPECT_NE(log.lines()[1].find("username"), std::string::npos);
  EXPECT_EQ(log.lines()[1].find("43"), std::string::npos);
  EXPECT_EQ(log.lines()[1].find("ster"), std::string::npos);

  // The next start reads back only the second record.
  EXPECT_EQ(User().userData, user.userData);
  std::string text = test::readFile(s.userFile());
  EXPECT_EQ(text.find("token"), std::string::npos);
  EXPECT_NE(text.find("<user>"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(s.userFile().c_str(), &st), 0);
  // 0077 selects the group and other permission bits, which must all be clear: only the owner may
  // read the file.
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

// A folder named user.xml makes the write fail. updateUser must throw, leave the old userData in
// place and leave no temporary file behind, so the info folder still holds exactly two entries.
TEST(User, UnwritableFileKeepsTheOldRecord) {
  Settings s;
  test::writeFile(s.userFile() / "in-the-way", "");  // user.xml is a folder
  User user;
  user.userData = Record{{"user_id", "1"}};
  EXPECT_THROW(user.updateUser({{"user_id", "2"}}), plat::IOException);
  EXPECT_EQ(user.userData, (Record{{"user_id", "1"}}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.app->infoPath), {}), 2);  // Config.xml and user.xml
}

// A link left at the temporary file's name (or planted there) is replaced,
// never written through.
TEST(User, UpdateWritesNothingThroughALinkBesideTheFile) {
  Settings s;
  test::writeFile(s.tmp.path() / "elsewhere.txt", "kept");
  // The link at the ".tmp" name points outside the info folder. After the update the outside file
  // must still read "kept" and the link must be gone.
  std::filesystem::create_symlink(s.tmp.path() / "elsewhere.txt", s.userFile().string() + ".tmp");
  User user;
  user.updateUser({{"user_id", "2"}, {"username", "x"}});
  EXPECT_EQ(test::readFile(s.tmp.path() / "elsewhere.txt"), "kept");
  EXPECT_EQ(User().userData, (Record{{"user_id", "2"}, {"username", "x"}}));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(s.userFile().string() + ".tmp")));
}

// With infoPath cleared there is no file, yet updateUser still takes the record into memory.
TEST(User, WithoutSettingsFolderTheRecordIsStillTaken) {
  Settings s;
  s.app->infoPath.clear();
  User user;
  EXPECT_FALSE(user.getUserInfoFile());
  user.updateUser({{"user_id", "5"}});
  EXPECT_EQ(user.userData, (Record{{"user_id", "5"}}));
}

// What the server sent reads back unchanged on the next start, carriage
// returns included: they sign the requests.
TEST(User, StoredValuesReadBackAsTheServerSentThem) {
  Settings s;
  User user;
  // The carriage returns and a value made of one blank must come back unchanged from the file.
  const Record record{{"user_id", "4\r2"}, {"username", "a\r\nb \r"}, {"blank", " "}};
  user.updateUser(record);
  EXPECT_EQ(User().userData, record);
}
