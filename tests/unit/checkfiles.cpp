// The file check on fixture folders: what is passed over, what is compared
// with what, and the counters the update window shows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include <optional>
#include <thread>

#include "platform/Application.h"
#include "platform/Md5.h"
#include "support/Support.h"
#include "unit/WorkerFixture.h"
#include "updater/CheckFilesWorker.h"
#include "updater/MoveFilesWorker.h"

namespace {

namespace fs = std::filesystem;
using test::writeFile;

struct Entry {
  std::optional<std::string> name, hash, size;
};

std::string fileList(const std::vector<Entry>& entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list><build>7</build><files>\n";
  for (const Entry& e : entries) {
    xml += "<file>";
    if (e.name) xml += "<name>" + *e.name + "</name>";
    if (e.hash) xml += "<hash>" + *e.hash + "</hash>";
    if (e.size) xml += "<size>" + *e.size + "</size>";
    xml += "</file>\n";
  }
  return xml + "</files></list>\n";
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class CheckFiles : public test::WorkerFixture {
 protected:
  void remote(const std::vector<Entry>& entries) { writeFile(app->fileRemoteList, fileList(entries)); }
  void local(const std::vector<Entry>& entries) { writeFile(app->fileLocalList, fileList(entries)); }

  static void runToEnd(CheckFilesWorker& w) {
    w.Start();
    ASSERT_TRUE(test::waitUntil([&] { return !w.IsRunning(); }));
  }

  std::vector<std::string> runCheck() {
    runToEnd(worker);
    std::vector<std::string> names;
    for (const FileInfo& f : worker.takeDownloadList()) names.push_back(f.remoteFileName);
    return names;
  }

  CheckFilesWorker worker;
};

TEST_F(CheckFiles, ListWithoutEntriesCollectsNothing) {
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"", 0},                                             // missing file
      {"Error: not logged in", 0},                         // not XML
      {"<list><build>3</build></list>", 0},               // no files
      {"<list><build>3</build><files/></list>", 0},       // files without entries
      {"<list><files/><files><f/></files></list>", 0},    // the first files counts
  };
  for (const auto& [text, total] : cases) {
    SCOPED_TRACE(text);
    CheckFilesWorker fresh;
    if (!text.empty()) writeFile(app->fileRemoteList, text);
    runToEnd(fresh);
    EXPECT_EQ(fresh.totEntries(), total);
    EXPECT_EQ(fresh.progress(), 0);
    EXPECT_EQ(fresh.percentage(), 0);
    EXPECT_EQ(fresh.downloadListSize(), 0u);
    EXPECT_EQ(fresh.totDownloadSize(), 0u);
  }
}

TEST_F(CheckFiles, PassesOverSkipListedEmptyAndObsoleteNames) {
  const std::string h = "00000000000000000000000000000000";
  remote({{".DS_Store", h, "1"},
          {"deep/a/b/.ds_store", h, "1"},
          {"dist/live/lib/QUORVIT.ZIP", h, "1"},
          {"", h, "1"},
          {"dist/live/old-obsolete/x.jar", h, "1"},
          {"a.txt", h, "10"},
          {"lib/b.txt", h, "20"},
          {"Quorvit.zip.txt", h, "30"},
          {"d.txt", h, "40"},
          {"e.txt", h, "50"}});
  // Even the updates folder itself, which an empty local name would point
  // at, is not hashed.
  EXPECT_EQ(runCheck(), (std::vector<std::string>{"a.txt", "lib/b.txt", "Quorvit.zip.txt", "d.txt", "e.txt"}));
  EXPECT_EQ(worker.totEntries(), 10);
  EXPECT_EQ(worker.progress(), 5);
  EXPECT_EQ(worker.percentage(), 50);
  EXPECT_EQ(worker.totDownloadSize(), 150u);
}

TEST_F(CheckFiles, ComparesWithStagedThenInstalledCopyThenLocalList) {
  const std::string body = "installed content\n";
  const std::string digest = plat::md5Hex(body);
  struct Case {
    const char* what;
    std::string name, hash;
    std::function<void()> setup;
    bool collected;
  };
  const fs::path root = tmp.path();
  const std::vector<Case> cases = {
      {"installed copy, same digest in capitals", "dist/live/lib/core.jar", upper(digest),
       [&] { writeFile(root / "lib/core.jar", body); }, false},
      {"installed copy differs", "lib/core.jar", digest, [&] { writeFile(root / "lib/core.jar", "old"); }, true},
      {"staged copy matches, installed differs", "lib/core.jar", digest,
       [&] {
         writeFile(updates / "lib/core.jar", body);
         writeFile(root / "lib/core.jar", "old");
       },
       false},
      {"staged copy differs, installed matches", "lib/core.jar", digest,
       [&] {
         writeFile(updates / "lib/core.jar", "half");
         writeFile(root / "lib/core.jar", body);
       },
       true},
      {"no copy anywhere", "lib/core.jar", digest, [] {}, true},
      {"no copy, empty hash everywhere", "lib/core.jar", "", [] {}, false},
      {"unpacked archive: local.xml stands in", "dist/live/_osx_/Client.app.zip", digest,
       [&] {
         fs::create_directories(root / "Client.app/Contents");
         writeFile(root / "_updates/local.xml", fileList({{"Dist/Live/_OSX_/client.app.ZIP", upper(digest), "1"}}));
       },
       false},
      // The user's link to a disk that is not plugged in: the link is kept,
      // not fetched again and replaced at every build.
      {"archive's item a dangling link: local.xml stands in", "dist/live/_osx_/Client.app.zip", digest,
       [&] {
         fs::create_directory_symlink(root / "unplugged/Client.app", root / "Client.app");
         writeFile(root / "_updates/local.xml", fileList({{"dist/live/_osx_/Client.app.zip", digest, "1"}}));
       },
       false},
      {"archive's item gone: local.xml no longer stands in", "dist/live/_osx_/Client.app.zip", digest,
       [&] { writeFile(root / "_updates/local.xml", fileList({{"dist/live/_osx_/Client.app.zip", digest, "1"}})); },
       true},
      {"plain file gone: local.xml never stands in", "lib/core.jar", digest,
       [&] { writeFile(root / "_updates/local.xml", fileList({{"lib/core.jar", digest, "1"}})); }, true},
      // Only an archive's item counts by its mere presence: a link that leads
      // nowhere is no file, and the file comes back.
      {"plain file a dangling link: local.xml never stands in", "lib/core.jar", digest,
       [&] {
         fs::create_directories(root / "lib");
         fs::create_symlink(root / "unplugged/core.jar", root / "lib/core.jar");
         writeFile(root / "_updates/local.xml", fileList({{"lib/core.jar", digest, "1"}}));
       },
       true},
      {"local.xml holds an older digest", "Client.app.zip", digest,
       [&] {
         fs::create_directories(root / "Client.app");
         writeFile(root / "_updates/local.xml", fileList({{"Client.app.zip", "abc", "1"}}));
       },
       true},
      {"local.xml: the first entry of a name counts", "Client.app.zip", digest,
       [&] {
         fs::create_directories(root / "Client.app");
         writeFile(root / "_updates/local.xml",
                   fileList({{std::nullopt, "x", "1"}, {"client.app.zip", digest, "1"}, {"Client.app.zip", "x", "1"}}));
       },
       false},
      {"installed folder: compared with local.xml", "Client.app", digest,
       [&] {
         fs::create_directories(root / "Client.app/Contents");
         writeFile(root / "_updates/local.xml", fileList({{"Client.app", digest, "1"}}));
       },
       false},
      {"installed folder, no local.xml entry", "Client.app", digest,
       [&] { fs::create_directories(root / "Client.app/Contents"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* p : {"lib", "Client.app", "_updates/lib", "_updates/local.xml"}) fs::remove_all(root / p);
    c.setup();
    // Sizes never decide: this one matches no file.
    remote({{c.name, c.hash, "999999"}});
    CheckFilesWorker fresh;
    runToEnd(fresh);
    EXPECT_EQ(fresh.downloadListSize(), c.collected ? 1u : 0u);
    EXPECT_EQ(fresh.progress(), 1);
  }
}

TEST_F(CheckFiles, ReadsSizesLeniently) {
  const std::string h = "ffffffffffffffffffffffffffffffff";
  remote({{"a", h, "1234.9"},
          {"b", h, "letters"},
          {"c", h, " 12abc"},
          {"c", h, "-40"},
          {"d", h, "0x10"},
          {"e", h, "99999999999999999999999"},
          {"f", h, "1.5e3"},
          {"h", h, "1e-400"},
          {"i", h, ".5"},
          {"j", h, "7e"},
          {"k", h, "9999999999999999999"},
          {"l", h, "1e99999999999999999999"},
          {"m", h, "000000000000000000001234"}});
  runCheck();
  std::vector<FileInfo> none = worker.takeDownloadList();
  EXPECT_TRUE(none.empty()) << "the list is handed over once";
  CheckFilesWorker again;
  runToEnd(again);
  std::vector<FileInfo> list = again.takeDownloadList();
  ASSERT_EQ(list.size(), 13u);
  std::vector<int64_t> sizes;
  for (const FileInfo& f : list) sizes.push_back(f.remoteFileSize);
  const int64_t max = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(sizes, (std::vector<int64_t>{1234, 0, 12, 0, 0, max, 1500, 0, 0, 7, max, max, 1234}));
  // The sum saturates instead of wrapping around.
  EXPECT_EQ(again.totDownloadSize(), std::numeric_limits<uint64_t>::max());
}

// The worker blocks on each entry's local copy (a pipe) until the test feeds
// it, so every intermediate figure can be read.
TEST_F(CheckFiles, PublishesCountersEntryByEntry) {
  const std::vector<std::string> bodies = {"one", "two", "three", "four"};
  std::vector<Entry> entries;
  for (size_t i = 0; i < bodies.size(); ++i) {
    std::string name = "f" + std::to_string(i);
    ASSERT_EQ(mkfifo((tmp.path() / name).c_str(), 0600), 0);
    // The second and fourth differ from what the list says.
    std::string listed = i % 2 ? plat::md5Hex("new") : plat::md5Hex(bodies[i]);
    entries.push_back({name, listed, std::to_string(100 * (i + 1))});
  }
  remote(entries);
  worker.Start();
  const int64_t percentages[] = {25, 50, 75, 100};
  const size_t collectedBefore[] = {0, 0, 1, 1};
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(test::waitUntil([&] { return worker.percentage() == percentages[i]; }));
    EXPECT_EQ(worker.totEntries(), 4);
    EXPECT_EQ(worker.progress(), static_cast<int64_t>(i) + 1);
    EXPECT_EQ(worker.downloadListSize(), collectedBefore[i]);
    EXPECT_TRUE(worker.IsRunning());
    int fd = ::open((tmp.path() / ("f" + std::to_string(i))).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bodies[i].data(), bodies[i].size()), static_cast<ssize_t>(bodies[i].size()));
    ::close(fd);
  }
  ASSERT_TRUE(test::waitUntil([&] { return !worker.IsRunning(); }));
  EXPECT_EQ(worker.progress(), 4);
  EXPECT_EQ(worker.percentage(), 100);
  EXPECT_EQ(worker.totDownloadSize(), 600u);
  std::vector<FileInfo> list = worker.takeDownloadList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].remoteFileName, "f1");
  EXPECT_EQ(list[1].remoteFileName, "f3");
}

// Stop() ends the check at its next yield point, here between two chunks of
// an endless local file; the entry after it is never looked at.
TEST_F(CheckFiles, StopEndsTheCheckAtItsNextYieldPoint) {
  ASSERT_EQ(mkfifo((tmp.path() / "endless").c_str(), 0600), 0);
  remote({{"endless", plat::md5Hex("x"), "1"}, {"missing", plat::md5Hex("x"), "1"}});
  worker.Start();
  ASSERT_TRUE(test::waitUntil([&] { return worker.percentage() == 50; }));
  std::thread stopper([&] { worker.Stop(); });
  std::signal(SIGPIPE, SIG_IGN);
  int fd = ::open((tmp.path() / "endless").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Feeds until the worker has gone (the pipe breaks), at most 1 GB.
  const std::string block(65536, 'x');
  uint64_t written = 0;
  while (written < (1ULL << 30) && ::write(fd, block.data(), block.size()) > 0) written += block.size();
  ::close(fd);
  stopper.join();
  EXPECT_LT(written, 1ULL << 30);
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.progress(), 1);
  EXPECT_EQ(worker.downloadListSize(), 0u);
  EXPECT_FALSE(plat::quitting());
}

// A worker goes with its owner at any moment: one destroyed right after it
// started is joined while it is whole, before its body could run on half an
// object.
TEST_F(CheckFiles, AWorkerDestroyedRightAfterItStartsIsJoinedWhole) {
  remote({{"a", plat::md5Hex("x"), "1"}});
  RunOutcome outcome;
  for (int i = 0; i < 300; ++i) {
    CheckFilesWorker check;
    check.Start();
    MoveFilesWorker move(outcome);
    move.Start();
  }
  EXPECT_TRUE(outcome.complete());
}

// A malformed entry ends the launcher with the unhandled-error message, after
// the entries before it were handled.
struct Malformed {
  const char* what;
  Entry bad;
  std::vector<Entry> localList;
};

void PrintTo(const Malformed& m, std::ostream* os) { *os << m.what; }

class MalformedEntry : public CheckFiles, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedEntry, ReachesTheUnhandledErrorMessage) {
  const std::string h = "ffffffffffffffffffffffffffffffff";
  if (!GetParam().localList.empty()) local(GetParam().localList);
  // The item of an archive "b.zip" is in place, so local.xml speaks for it.
  fs::create_directories(tmp.path() / "b");
  remote({{"a", h, "5"}, GetParam().bad, {"c", h, "7"}});
  test::DialogDriver dialogs;
  worker.Start();
  ASSERT_TRUE(test::waitUntil([&] { return !worker.IsRunning() && plat::quitting() && !dialogs.seen().empty(); }));
  EXPECT_EQ(dialogs.seen().front().text.rfind("An error occurred. Please notify the author.", 0), 0u)
      << dialogs.seen().front().text;
  EXPECT_EQ(worker.downloadListSize(), 1u);
  EXPECT_EQ(worker.progress(), 2);
}

const std::string kAnyHash = "ffffffffffffffffffffffffffffffff";
INSTANTIATE_TEST_SUITE_P(
    Check, MalformedEntry,
    ::testing::Values(Malformed{"NoName", {std::nullopt, kAnyHash, "1"}, {}},
                      Malformed{"NoHash", {"b", std::nullopt, "1"}, {}},
                      Malformed{"NoSize", {"b", kAnyHash, std::nullopt}, {}},
                      Malformed{"EmptyNameWithoutHash", {"", std::nullopt, "1"}, {}},
                      Malformed{"LocalEntryWithoutHash", {"b.zip", kAnyHash, "1"}, {{"b.zip", std::nullopt, "1"}}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace

namespace {

// An archive replaces its whole installed item: the listed files inside the
// item of an archive to download are downloaded as well, even when the
// installed copies match, unless a matching copy is already staged; files of
// nested archives' items too.
TEST_F(CheckFiles, FilesInsideTheItemOfAnArchiveToDownloadAreCollectedToo) {
  const fs::path root = tmp.path();
  writeFile(root / "Client.app/Contents/extra.txt", "extra");
  writeFile(root / "Client.app/Contents/PlugIns/P.app/inner.txt", "inner");
  writeFile(updates / "Client.app/Contents/staged.txt", "staged");
  writeFile(root / "Other.app/x.txt", "x");
  writeFile(root / "lib/a.txt", "a");
  const std::string plugIn = "dist/live/Client.app/Contents/PlugIns/P.app.zip";
  local({{plugIn, plat::md5Hex("plug-in"), "7"}});
  remote({{"dist/live/Client.app.ZIP", plat::md5Hex("new bundle"), "10"},
          {"dist/live/Client.app/Contents/extra.txt", plat::md5Hex("extra"), "5"},
          {"dist/live/Client.app/Contents/PlugIns/P.app/inner.txt", plat::md5Hex("inner"), "5"},
          {plugIn, plat::md5Hex("plug-in"), "7"},
          {"dist/live/Client.app/Contents/staged.txt", plat::md5Hex("staged"), "6"},
          {"dist/live/Client.app/Contents/.DS_Store", "x", "1"},
          {"dist/live/Other.app/x.txt", plat::md5Hex("x"), "1"},
          {"dist/live/lib/a.txt", plat::md5Hex("a"), "1"},
          // Names differ in letter case only where the volume may ignore it.
          {"dist/live/TOOLS.app.zip", plat::md5Hex("new tools"), "9"},
          {"dist/live/Tools.app/t.txt", plat::md5Hex("t"), "1"}});
  writeFile(root / "Tools.app/t.txt", "t");
  EXPECT_EQ(runCheck(), (std::vector<std::string>{"dist/live/Client.app.ZIP", "dist/live/TOOLS.app.zip",
                                                  "dist/live/Client.app/Contents/extra.txt",
                                                  "dist/live/Client.app/Contents/PlugIns/P.app/inner.txt", plugIn,
                                                  "dist/live/Tools.app/t.txt"}));
  EXPECT_EQ(worker.totDownloadSize(), 37u);
  EXPECT_EQ(worker.progress(), 9);
}

}  // namespace
