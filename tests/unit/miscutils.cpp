// Digests, folder creation, system facts and display formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/Xml.h"
#include "support/Support.h"
#include "util/MiscUtils.h"

namespace fs = std::filesystem;

namespace {

// Hashes the file with the system md5sum and keeps only the first 32 characters of its output, the
// hex digest before the file name. If popen fails, n is 0 and the empty result trips the size
// check at the call site.
std::string md5sum(const fs::path& file) {
  std::string cmd = "md5sum '" + file.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[33] = {};
  size_t n = p ? fread(buf, 1, 32, p) : 0;
  if (p) pclose(p);
  return std::string(buf, n);
}

// Fills the file with pseudo-random bytes from a linear congruential step, emitting bits 24 to 31
// of the state. The seed is fixed, so a file's content depends only on its size and differs from
// one run of the test to the next in nothing.
void writeBytes(const fs::path& file, size_t size) {
  std::ofstream out(file, std::ios::binary);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out.put(static_cast<char>(x >> 24));
  }
}

}  // namespace

TEST(MiscUtils, Md5FileAgreesWithMd5sum) {
  test::TempDir tmp;
  // Sizes sit on each side of md5File's read chunk: empty, one byte, one short of a chunk, exactly
  // one, one past, and three chunks plus a tail. A digest wrong at any boundary shows up against
  // md5sum.
  for (size_t size : {size_t{0}, size_t{1}, MiscUtils::kMd5Chunk - 1, MiscUtils::kMd5Chunk, MiscUtils::kMd5Chunk + 1,
                      size_t{3} * MiscUtils::kMd5Chunk + 4321}) {
    fs::path file = tmp.path() / ("f" + std::to_string(size));
    writeBytes(file, size);
    std::string expected = md5sum(file);
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(MiscUtils::md5File(file), expected) << size;
  }
  // Pins the chunk to 1000000 bytes, so the largest case above is 3004321 bytes.
  EXPECT_EQ(MiscUtils::kMd5Chunk, 1000000u);
  // Both a missing path and a directory must throw rather than return a digest.
  EXPECT_THROW(MiscUtils::md5File(tmp.path() / "missing"), plat::IOException);
  EXPECT_THROW(MiscUtils::md5File(tmp.path()), plat::IOException);
}

// The unit is the largest of Byte, KB, MB and GB whose quotient is at least 1, and the quotient is
// truncated, not rounded. For example, 2047 gives 1 KB, and 5368709119 (one byte short of 5 GiB)
// gives 4 GB. GB is the last unit, so INT64_MAX / 2^30 gives 8589934591.
TEST(MiscUtils, FormatFileSize) {
  struct Case {
    int64_t n;
    const char* text;
  } cases[] = {
      {0, "0 Byte"},       {1, "1 Byte"},         {1023, "1023 Byte"},          {1024, "1 KB"},
      {2047, "1 KB"},      {1048575, "1023 KB"},  {1048576, "1 MB"},            {1073741823, "1023 MB"},
      {1073741824, "1 GB"}, {5368709119, "4 GB"}, {INT64_MAX, "8589934591 GB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MiscUtils::formatFileSize(c.n), c.text) << c.n;
    // The signed and unsigned overloads must agree on every value both can hold.
    EXPECT_EQ(MiscUtils::formatFileSize(static_cast<uint64_t>(c.n)), c.text) << c.n;
  }
  // Only the unsigned overload reaches 2^64 - 1, which truncates to 17179869183 GB.
  EXPECT_EQ(MiscUtils::formatFileSize(UINT64_MAX), "17179869183 GB");
}

TEST(MiscUtils, SecondsToTimeAndPadZero) {
  struct Case {
    int64_t s;
    const char* text;
  } times[] = {{0, "00"},         {5, "05"},          {59, "59"},         {60, "01:00"},
               {3599, "59:59"},   {3600, "01:00:00"}, {3605, "01:00:05"}, {86399, "23:59:59"},
               {360000, "00:00:00"}, {363599, "00:59:59"}};
  // Under 60 seconds only ss is shown, under 3600 mm:ss, and otherwise hh:mm:ss. Hours keep just
  // two digits, so 360000 s (100 h) gives 00:00:00 and 363599 s gives 00:59:59.
  for (const auto& c : times) EXPECT_EQ(MiscUtils::SecondsToTime(c.s), c.text) << c.s;

  struct Pad {
    int64_t v, w;
    const char* text;
  } pads[] = {{0, 2, "00"}, {9, 2, "09"}, {10, 2, "10"}, {99, 2, "99"}, {100, 2, "00"},
              {123, 2, "23"}, {5, 3, "05"}, {5, 10, "05"}, {5, 0, ""}, {5, -1, ""}};
  // PadZero yields at most two digits, keeping the low ones: 123 gives "23" and width 10 still
  // gives "05". A width of zero or less yields the empty string.
  for (const auto& p : pads) EXPECT_EQ(MiscUtils::PadZero(p.v, p.w), p.text) << p.v << "," << p.w;
}

TEST(MiscUtils, XmlToDictionary) {
  plat::XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(
      "<files><file><name>lib/a.jar</name><hash>abc</hash><size>1</size><size a=\"x\">2<sub>3</sub></size></file>"
      "<file/></files>"));
  // Each child element maps its name to its own text. A repeated name keeps the later value ("2",
  // not "1"), attributes are ignored, and a nested child's text is left out ("2", not "23").
  EXPECT_EQ(MiscUtils::xmlToDictionary(doc.Root().GetChild(0)),
            (Dict{{"name", "lib/a.jar"}, {"hash", "abc"}, {"size", "2"}}));
  // An element with no children gives an empty dictionary.
  EXPECT_TRUE(MiscUtils::xmlToDictionary(doc.Root().GetChild(1)).empty());
}

// One meaning of a leaf name for list names and paths alike: the part after
// the last "/", trailing ones ignored; names compared with ASCII case folded.
TEST(MiscUtils, LeafNamesAndArchives) {
  const std::vector<std::pair<std::string, std::string>> leaves = {
      {"Client.app.zip", "Client.app.zip"}, {"a/b/.DS_Store", ".DS_Store"}, {"a/.DS_Store/", ".DS_Store"},
      {"/abs//x.txt", "x.txt"},             {"/", ""},                      {"", ""}};
  // Repeated and trailing slashes are skipped, so "/abs//x.txt" gives "x.txt" and "a/.DS_Store/"
  // gives ".DS_Store". Both "/" and "" have an empty leaf.
  for (const auto& [path, leaf] : leaves) EXPECT_EQ(MiscUtils::leafName(path), leaf) << path;
  // A leaf ending in ".zip" in any case counts as an archive. "zip" alone does not, and neither
  // does a path whose leaf is "b" under a ".zip" folder.
  EXPECT_TRUE(MiscUtils::isArchive("lib/X.APP.ZIP"));
  EXPECT_FALSE(MiscUtils::isArchive("zip"));
  EXPECT_FALSE(MiscUtils::isArchive("a.zip/b"));
  // The leaf "QUORVIT.zip" matches "Quorvit.zip" once ASCII case is folded. In the next check the
  // leaf is "x", so nothing matches.
  EXPECT_TRUE(MiscUtils::leafNameIn("data/QUORVIT.zip", {".DS_Store", "Quorvit.zip"}));
  EXPECT_FALSE(MiscUtils::leafNameIn("Quorvit.zip/x", {"Quorvit.zip"}));
}

TEST(MiscUtils, CreateFilePathMakesTheFolder) {
  test::TempDir tmp;
  std::string root = tmp.path().string();
  // Only the parent folder of the path is made; the last component after the final slash is taken
  // as a file and never created. A trailing slash therefore makes the whole path.
  MiscUtils::CreateFilePath(root + "/_updates/lib/core.jar");
  MiscUtils::CreateFilePath(root + "/other/lib/");
  EXPECT_TRUE(fs::is_directory(root + "/_updates/lib"));
  EXPECT_FALSE(fs::exists(root + "/_updates/lib/core.jar"));
  EXPECT_TRUE(fs::is_directory(root + "/other/lib"));
}

namespace {

// One quit per process: each case is a test of its own.
void expectMessageAndQuit(const std::string& path, const std::string& message) {
  test::DialogDriver dialogs;
  bool quit = false;
  try {
    // The failure is expected to show exactly one dialog and then throw QuitSignal instead of
    // ending the process.
    MiscUtils::CreateFilePath(path);
  } catch (const plat::QuitSignal&) {
    quit = true;
  }
  EXPECT_TRUE(quit);
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text, message);
}

}  // namespace

TEST(MiscUtils, CreateFilePathWithoutFolderQuits) {
  // A bare name has no folder part, so the message ends with an empty path.
  expectMessageAndQuit("core.jar", "Impossibile creare il percorso: ");
}

TEST(MiscUtils, CreateFilePathBelowAFileQuits) {
  test::TempDir tmp;
  test::writeFile(tmp.path() / "file", "");
  // The message names the first folder that could not be made, file/sub, because "file" is a
  // regular file.
  expectMessageAndQuit((tmp.path() / "file/sub/x.jar").string(),
                       "Impossibile creare il percorso: " + (tmp.path() / "file/sub").string());
}

TEST(MiscUtils, SystemVersionFromSwVers) {
  test::TempDir tmp;
  test::Tools tools(tmp.path() / "bin");
  struct Case {
    const char* output;
    int code;
    const char* version;
  } cases[] = {
      {"ProductName:\tMac OS X\nProductVersion:\t10.14.6\nBuildVersion:\t18G103\n", 0, "10.14.6"},
      {"productversion:   11.2 (beta)\n", 0, "11.2"},
      {"ProductName:\tMac OS X\nBuildVersion:\t18G103\n", 0, ""},
      {"ProductVersion:\t10.14.6\n", 1, ""},
      {"", 0, ""},
  };
  // The key is matched ignoring case and any whitespace after the colon. The value stops at the
  // first blank, so "11.2 (beta)" gives "11.2". A missing key, a nonzero exit or empty output each
  // give "".
  for (const Case& c : cases) {
    tools.stub("sw_vers", c.output, c.code);
    EXPECT_EQ(MiscUtils::getOSXVersion(), c.version) << c.output;
  }
  // sw_vers runs once per call, so nothing is cached between calls.
  EXPECT_EQ(tools.calls("sw_vers").size(), std::size(cases));
}

TEST(MiscUtils, SerialNumberFromIoreg) {
  // Pins the exact length of the serial command so a changed command is noticed.
  EXPECT_EQ(std::string(MiscUtils::kSerialCommand).size(), 93u);
  test::TempDir tmp;
  test::Tools tools(tmp.path() / "bin");
  tools.stub("ioreg", "+-o Root\n    {\n      \"IOPlatformSerialNumber\" = \"C02XG0FDH7JY\"\n      \"model\" = <\"x\">\n    }\n");
  // The serial keeps its trailing newline. The next line checks that ioreg was run with the single
  // argument -l.
  EXPECT_EQ(MiscUtils::getOSXSerial(), "C02XG0FDH7JY\n");
  EXPECT_EQ(tools.calls("ioreg"), (std::vector<std::vector<std::string>>{{"-l"}}));
  tools.stub("ioreg", "+-o Root\n    {\n      \"model\" = <\"x\">\n    }\n");
  EXPECT_EQ(MiscUtils::getOSXSerial(), "");
  // No ioreg at all: its complaint is no serial number.
  fs::remove(tools.dir() / "ioreg");
  std::string path = getenv("PATH");
  // PATH is narrowed to the tools folder and the system folders, so no ioreg is found on the way.
  // The shell's error text must not come back as a serial, and PATH is restored for later tests.
  setenv("PATH", (tools.dir().string() + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_EQ(MiscUtils::getOSXSerial(), "");
  setenv("PATH", path.c_str(), 1);
}

TEST(MiscUtils, LinuxStandInsGiveWhatTheParsersRead) {
  test::TempDir tmp;
  test::Tools tools(tmp.path() / "bin");
  for (const char* tool : {"sw_vers", "ioreg"}) {
    // Copies the scripts kept under tools/macos, so both parsers read output shaped like the real
    // tools.
    fs::copy(fs::path(SOURCE_ROOT) / "tools/macos" / tool, tools.dir() / tool);
  }
  std::string version = MiscUtils::getOSXVersion();
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
  std::string serial = MiscUtils::getOSXSerial();
  // A serial is twelve characters plus its newline, and a second call must return the same one.
  ASSERT_EQ(serial.size(), 13u) << serial;
  EXPECT_EQ(serial.back(), '\n');
  EXPECT_EQ(MiscUtils::getOSXSerial(), serial);
}

// A file replaced whole: a leftover at the temporary name, even a link out of
// the folder, is replaced, never written through, and nothing stays behind.
TEST(MiscUtils, ReplacingAFileWholeWritesNothingThroughALeftover) {
  test::TempDir tmp;
  const fs::path file = tmp.path() / "build.txt";
  const fs::path outside = tmp.path() / "outside.txt";
  test::writeFile(file, "1");
  test::writeFile(outside, "keep");
  // Plants a link at the temporary name, pointing out of the folder, before the atomic write.
  fs::create_symlink(outside, MiscUtils::atomicTempFile(file));
  ASSERT_TRUE(MiscUtils::writeFileAtomically(file, "2"));
  EXPECT_EQ(test::readFile(file), "2");
  EXPECT_EQ(test::readFile(outside), "keep");
  // symlink_status also sees a dangling link, so this proves the temporary name is gone entirely,
  // not just its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(MiscUtils::atomicTempFile(file))));

  // The leftover is longer than the new content, so a write that failed to truncate would leave
  // its tail behind "keep".
  test::writeFile(MiscUtils::atomicTempFile(file), "a longer leftover of a kill");
  ASSERT_TRUE(MiscUtils::copyFileAtomically(outside, file));
  EXPECT_EQ(test::readFile(file), "keep");
  // A failed copy must return false and leave the file as it was.
  EXPECT_FALSE(MiscUtils::copyFileAtomically(tmp.path() / "missing", file));
  EXPECT_EQ(test::readFile(file), "keep");
}

// A copy put among a user's files: the longest name the folder takes still
// fits, what stands at any name beside the file (the user's "a.txt.tmp", a
// link) stays as it was, the mode is the one asked for, and nothing of the
// copy stays behind, whether it went in or failed.
TEST(MiscUtils, CopyingIntoPlaceTouchesNothingBesideTheFile) {
  test::TempDir tmp;
  const fs::path from = tmp.path() / "staged";
  const fs::path folder = tmp.path() / "data";
  test::writeFile(from, "new");
  test::writeFile(tmp.path() / "outside.txt", "outside");
  // umask can only be read by setting it, so it is set to 0 and at once restored. Its value is
  // needed because the requested mode is masked at creation.
  const mode_t umask = ::umask(0);
  ::umask(umask);
  // Every item of the folder but file, with what it holds or leads to.
  auto beside = [&](const fs::path& file) {
    std::map<std::string, std::string> items;
    for (const auto& item : fs::directory_iterator(folder)) {
      if (item.path() == file) continue;
      items[item.path().filename().string()] =
          item.is_symlink() ? "-> " + fs::read_symlink(item.path()).string() : test::readFile(item.path());
    }
    return items;
  };
  struct Case {
    const char* what;
    std::string leaf;
    bool existing;  // something stands at the file already
  } cases[] = {
      {"a new file", "a.txt", false},
      {"a file replaced", "c.txt", true},
      {"the longest name", std::string(255, 'n'), false},
  };
  for (const Case& c : cases) {
    const fs::path file = folder / c.leaf;
    if (c.existing) test::writeFile(file, "old");
    // The copy's own temporary names can be up to five characters longer than the leaf (".tmp",
    // ".part"). Neighbours at those names are planted only when they fit within 255: "a.txt" gives
    // 10, while the 255-character leaf gets other names.
    const bool room = c.leaf.size() + 5 <= 255;
    test::writeFile(folder / (room ? c.leaf + ".tmp" : "notes.txt"), "the user's");
    fs::create_symlink(tmp.path() / "outside.txt", folder / (room ? c.leaf + ".part" : "link"));
    const auto before = beside(file);
    ASSERT_TRUE(MiscUtils::copyFileIntoPlace(from, file, 0750)) << c.what;
    EXPECT_EQ(test::readFile(file), "new") << c.what;
    // With umask 022, for example, 0750 stays 0750.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(0750 & ~umask)) << c.what;
    EXPECT_EQ(beside(file), before) << c.what;
    EXPECT_FALSE(MiscUtils::copyFileIntoPlace(tmp.path() / "missing", file)) << c.what;
    EXPECT_EQ(test::readFile(file), "new") << c.what;
    EXPECT_EQ(beside(file), before) << c.what;
    EXPECT_EQ(test::readFile(tmp.path() / "outside.txt"), "outside");
    // The folder is removed so each case starts from nothing.
    fs::remove_all(folder);
  }
}
