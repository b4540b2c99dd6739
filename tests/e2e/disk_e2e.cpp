// The built launcher as a process against what the disk does: every file it
// installs or records is flushed first, a flush (or an open for it) that
// fails keeps that file out, a file the launcher may not open is installed as
// unzip wrote it, and folders of any mode install, update and go.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <sstream>
#include <utility>

#include "e2e/Update.h"
#include "platform/Shell.h"

using namespace updtest;
using test::readFile;
using test::writeFile;

namespace {

using e2e::Ending;
using e2e::Key;
using e2e::clientProgram;
using e2e::launch;

// The update, with the shim that counts the launcher's flushes.
struct DiskUpdate : e2e::Update {
  using Update::Update;

  fs::path log() const { return run.tmp.path() / "launcher.log"; }
  // The paths the launcher flushed, in order.
  std::vector<std::string> flushed() const {
    std::vector<std::string> lines;
    std::istringstream in(fs::exists(flushLog()) ? readFile(flushLog()) : "");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path flushLog() const { return run.tmp.path() / "fsync.log"; }
  // The shim that counts the flushes and fails the flush of a file whose
  // path ends in failing, or with an openError, its opening for reading.
  std::vector<std::string> shim(const std::string& failing = "", int openError = 0) const {
    std::vector<std::string> env = e2e::preloading(FSYNC_SHIM);
    env.push_back("FSYNC_LOG=" + flushLog().string());
    env.push_back((openError ? "FAIL_OPEN_OF=" : "FAIL_FSYNC_OF=") + failing);
    if (openError) env.push_back("FAIL_OPEN_ERRNO=" + std::to_string(openError));
    return env;
  }
  // Nothing stands at these places below the launcher folder, not even a link.
  void expectGone(std::initializer_list<const char*> places) const {
    for (const char* gone : places) EXPECT_FALSE(fs::exists(fs::symlink_status(run.root() / gone))) << gone;
  }
  // Nothing of an install is left: no backup, unpacked item, archive or record.
  void expectNothingLeft() const {
    expectGone({"Client.app.bkp", "_updates/Client.app", "_updates/Client.app.zip", "_updates/.unpacking",
                "_updates/installing.xml"});
  }
};

// Each file the update writes is handed to the disk: both downloads, every
// file unpacked from the archive, and each record, the build last.
TEST(Flushes, EveryFileTheUpdateWritesIsFlushed) {
  DiskUpdate u;
  const Ending ending = launch(u.run.folder.executable(), {}, u.shim(), Key::Return, u.log());
  ASSERT_EQ(ending.exitCode, 0);
  EXPECT_EQ(u.build(), "2");
  EXPECT_EQ(u.started(), "client 2\n");
  const std::string updates = u.run.updates().string();
  const std::vector<std::string> flushed = u.flushed();
  auto count = [&](const std::string& path) { return std::count(flushed.begin(), flushed.end(), path); };
  EXPECT_EQ(count(updates + "/.downloading"), 2);
  for (const char* file : {"Contents/MacOS/Client", "Contents/Info.plist"}) {
    EXPECT_EQ(count(updates + "/.unpacking/Client.app/" + std::string(file)), 1) << file;
  }
  for (const char* record : {"remote.xml", "installing.xml", "local.xml", "build.txt"}) {
    EXPECT_EQ(count(updates + "/" + record + ".tmp"), 1) << record;
  }
  // The build is the last word.
  ASSERT_FALSE(flushed.empty());
  EXPECT_EQ(flushed.back(), updates + "/build.txt.tmp");
}

// A flush that fails keeps its file from the place it would take: a
// download from its staged name, an unpacked file's item from the installed
// one's place, the build from build.txt. So does an unpacked file that cannot
// be opened for its flush for any reason but its mode (an I/O error, or a
// file gone since unzip wrote it).
// The build stays unrecorded, and the next start takes the update up again.
struct FailedFlush {
  const char* name;
  const char* file;     // the end of the path whose flush fails
  const char* log;      // a line the launcher logs
  int installed;        // the build of the client program in place after the run
  bool archiveStaged;   // the client's archive stays in the updates folder
  const char* started;  // what the client wrote at its start
  int openError = 0;    // its opening fails with this error, not its flush
};
void PrintTo(const FailedFlush& c, std::ostream* os) { *os << c.name; }

class FailedFlushes : public ::testing::TestWithParam<FailedFlush> {};

TEST_P(FailedFlushes, KeepTheirFileOutAndTheBuildUnrecorded) {
  const FailedFlush& c = GetParam();
  DiskUpdate u;
  const Ending ending = launch(u.run.folder.executable(), {}, u.shim(c.file, c.openError), Key::Return, u.log());
  ASSERT_EQ(ending.exitCode, 0);
  const std::vector<std::string> flushed = u.flushed();
  EXPECT_EQ(std::any_of(flushed.begin(), flushed.end(), [&](const std::string& f) { return f.ends_with(c.file); }),
            !c.openError)
      << c.file;
  EXPECT_NE(readFile(u.log()).find(c.log), std::string::npos) << readFile(u.log());
  EXPECT_EQ(u.build(), "1");
  EXPECT_EQ(readFile(u.program), clientProgram(c.installed));
  EXPECT_EQ(u.started(), c.started);
  EXPECT_EQ(fs::exists(u.run.updates() / "Client.app.zip"), c.archiveStaged);

  // Without the fault, the next start completes the update.
  ASSERT_EQ(launch(u.run.folder.executable(), {}, {}, Key::Return).exitCode, 0);
  EXPECT_EQ(u.build(), "2");
  EXPECT_EQ(readFile(u.program), clientProgram(2));
  EXPECT_EQ(readFile(u.run.root() / "lib/core.jar"), "core 2");
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailedFlushes,
    ::testing::Values(FailedFlush{"ADownload", "/_updates/.downloading", "", 1, false, ""},
                      FailedFlush{"AnUnpackedFile", "/_updates/.unpacking/Client.app/Contents/Info.plist",
                                  "Errore unzip File", 1, true, ""},
                      FailedFlush{"TheBuild", "/_updates/build.txt.tmp", "", 2, false, "client 2\n"},
                      FailedFlush{"AnUnpackedFileThatCannotBeRead", "/_updates/.unpacking/Client.app/Contents/Info.plist",
                                  "/_updates/.unpacking/Client.app/Contents/Info.plist: Input/output error\n"
                                  "Errore unzip File",
                                  1, true, "", EIO},
                      FailedFlush{"AnUnpackedFileThatVanished", "/_updates/.unpacking/Client.app/Contents/Info.plist",
                                  "/_updates/.unpacking/Client.app/Contents/Info.plist: No such file or directory\n"
                                  "Errore unzip File",
                                  1, true, "", ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

// An archive whose item is a single file: the file is flushed before it
// takes its place, as a bundle's files are.
TEST(Flushes, ASingleFileArchivesItemIsFlushedBeforeItTakesItsPlace) {
  DiskUpdate u;
  test::TempDir zip;
  writeFile(zip.path() / "tools.jar", "tools 2");
  ASSERT_EQ(std::system(("cd '" + zip.path().string() + "' && zip -q tools.jar.zip tools.jar").c_str()), 0);
  u.run.files.push_back({"dist/live/lib/tools.jar.zip", readFile(zip.path() / "tools.jar.zip")});
  const Ending ending =
      launch(u.run.folder.executable(), {}, u.shim("/_updates/.unpacking/tools.jar"), Key::Return, u.log());
  ASSERT_EQ(ending.exitCode, 0);
  EXPECT_NE(readFile(u.log()).find("Errore unzip File"), std::string::npos) << readFile(u.log());
  EXPECT_EQ(u.build(), "1");
  EXPECT_FALSE(fs::exists(u.run.root() / "lib/tools.jar"));

  ASSERT_EQ(launch(u.run.folder.executable(), {}, u.shim(), Key::Return).exitCode, 0);
  EXPECT_EQ(u.build(), "2");
  EXPECT_EQ(readFile(u.run.root() / "lib/tools.jar"), "tools 2");
  const std::vector<std::string> flushed = u.flushed();
  EXPECT_EQ(std::count(flushed.begin(), flushed.end(), u.run.updates().string() + "/.unpacking/tools.jar"), 2);
}

// The launcher as a user runs it: where the tests run as root, without
// root's power to read and write whatever the file modes say.
std::vector<std::string> asAUser() {
  if (::geteuid() != 0) return {};
  return {"setpriv", "--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search",
          "--"};
}

// Whether a shell command fails when run as the launcher is run.
bool failsAsAUser(const std::string& command) {
  std::string line;
  for (const std::string& part : asAUser()) line += part + " ";
  return std::system((line + "sh -c " + plat::shellQuote(command) + " >/dev/null 2>&1").c_str()) != 0;
}

// A release may carry a file its owner cannot read. The launcher, which may
// not open it either, installs it as unzip wrote it, says so in the log, and
// the update completes.
class UnreadableFiles : public ::testing::TestWithParam<unsigned> {};

TEST_P(UnreadableFiles, AreInstalledAsUnzipWroteThem) {
  const unsigned mode = GetParam();
  DiskUpdate u({{"Contents/Resources/locked.dat", {"locked", mode}}});
  // The launcher's user cannot read such a file, here as on a user's Mac.
  const fs::path probe = u.run.tmp.path() / "probe";
  writeFile(probe, "x");
  fs::permissions(probe, static_cast<fs::perms>(mode));
  ASSERT_TRUE(failsAsAUser("cat " + plat::shellQuote(probe.string())))
      << "the launcher would run with the power to read any file";

  const Ending ending = launch(u.run.folder.executable(), {}, {}, Key::Return, u.log(), asAUser());
  ASSERT_EQ(ending.exitCode, 0);
  EXPECT_EQ(u.build(), "2");
  EXPECT_EQ(u.started(), "client 2\n");
  const fs::path locked = u.run.root() / "Client.app/Contents/Resources/locked.dat";
  EXPECT_EQ(fs::status(locked).permissions(), static_cast<fs::perms>(mode));
  EXPECT_EQ(fs::file_size(locked), 6u);
  const std::string log = readFile(u.log());
  EXPECT_NE(log.find("Not flushed, cannot be opened: " + u.run.updates().string() +
                     "/.unpacking/Client.app/Contents/Resources/locked.dat: Permission denied"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Errore unzip File"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, UnreadableFiles, ::testing::Values(0000u, 0200u),
                         [](const auto& info) { return info.param ? "WriteOnly" : "NoAccess"; });

// A file its owner may only read (as releases often ship) is flushed like
// any other: opened for reading alone.
TEST(Flushes, AReadOnlyFileIsFlushed) {
  DiskUpdate u({{"Contents/Resources/readonly.dat", {"readonly", 0444}}});
  const fs::path probe = u.run.tmp.path() / "probe";
  writeFile(probe, "x");
  fs::permissions(probe, static_cast<fs::perms>(0444));
  ASSERT_TRUE(failsAsAUser("echo >>" + plat::shellQuote(probe.string())))
      << "the launcher would run with the power to write any file";

  const Ending ending = launch(u.run.folder.executable(), {}, u.shim(), Key::Return, u.log(), asAUser());
  ASSERT_EQ(ending.exitCode, 0);
  EXPECT_EQ(u.build(), "2");
  const std::vector<std::string> flushed = u.flushed();
  EXPECT_EQ(std::count(flushed.begin(), flushed.end(),
                       u.run.updates().string() + "/.unpacking/Client.app/Contents/Resources/readonly.dat"),
            1);
  EXPECT_EQ(readFile(u.log()).find("Not flushed"), std::string::npos) << readFile(u.log());
}

// Folders of every mode a release may ship, each holding a file: one its
// owner may read but not change, one it can neither list nor enter, one it
// cannot list, one it may only enter, and one it may only list holding one
// it may only enter (shut the other way round, the inner one could no longer
// be reached); and the bundle itself read-only, as a build system that makes
// everything read-only ships it.
const e2e::Update::Extra kFolders = {
    {"", {"", 0555}},
    {"Contents/Resources/readonly/", {"", 0555}},  {"Contents/Resources/readonly/a.dat", {"a", 0644}},
    {"Contents/Resources/shut/", {"", 0000}},      {"Contents/Resources/shut/b.dat", {"b", 0644}},
    {"Contents/Resources/unlisted/", {"", 0300}},  {"Contents/Resources/unlisted/c.dat", {"c", 0644}},
    {"Contents/Resources/enteronly/", {"", 0100}}, {"Contents/Resources/enteronly/d.dat", {"d", 0644}},
    {"Contents/Resources/listonly/", {"", 0400}},  {"Contents/Resources/listonly/inner/", {"", 0100}},
    {"Contents/Resources/listonly/inner/e.dat", {"e", 0644}},
};

// Each folder below base ("" for base itself) has its mode.
void expectModes(const fs::path& base, std::initializer_list<std::pair<const char*, unsigned>> modes) {
  for (const auto& [folder, mode] : modes) {
    EXPECT_EQ(static_cast<unsigned>(fs::status(base / folder).permissions()), mode) << base / folder;
  }
}

// The folders as installed: modes as shipped, but for the one its owner
// could neither list nor enter, which nothing could use: it may be now.
void expectFoldersInstalled(const fs::path& bundle) {
  expectModes(bundle, {{"", 0555}});
  const fs::path resources = bundle / "Contents/Resources";
  expectModes(resources, {{"readonly", 0555},
                          {"shut", 0500},
                          {"unlisted", 0300},
                          {"enteronly", 0100},
                          {"listonly", 0400},
                          {"listonly/inner", 0100}});
  EXPECT_EQ(readFile(resources / "readonly/a.dat"), "a");
  EXPECT_EQ(readFile(resources / "shut/b.dat"), "b");
  EXPECT_EQ(readFile(resources / "unlisted/c.dat"), "c");
  EXPECT_EQ(readFile(resources / "enteronly/d.dat"), "d");
  EXPECT_EQ(readFile(resources / "listonly/inner/e.dat"), "e");
}

// The launcher's user may not change a folder of mode 0555 (nor remove what
// it holds), here as on a user's Mac.
void assertTheModesHold(const fs::path& tmp) {
  const fs::path probe = tmp / "probe";
  writeFile(probe / "held", "x");
  fs::permissions(probe, static_cast<fs::perms>(0555));
  ASSERT_TRUE(failsAsAUser("rm -rf " + plat::shellQuote(probe.string())))
      << "the launcher would run with the power to change any folder";
  fs::permissions(probe, fs::perms::owner_all);
}

// A release with such folders installs, and every later build replaces it
// whole: each build recorded, no backup, unpacked copy or archive left.
TEST(FolderModes, InstallAndUpdateAndLeaveNothingBehind) {
  DiskUpdate u(kFolders);
  assertTheModesHold(u.run.tmp.path());
  std::string started;
  for (int build = 2; build <= 5; ++build) {
    SCOPED_TRACE("build " + std::to_string(build));
    u.serve(build, kFolders);
    const Ending ending = launch(u.run.folder.executable(), {}, {}, Key::Return, u.log(), asAUser());
    ASSERT_EQ(ending.exitCode, 0);
    EXPECT_EQ(u.build(), std::to_string(build)) << readFile(u.log());
    started += "client " + std::to_string(build) + "\n";
    EXPECT_EQ(u.started(), started);
    expectFoldersInstalled(u.run.root() / "Client.app");
    u.expectNothingLeft();
  }
  EXPECT_EQ(readFile(u.log()).find("Errore"), std::string::npos) << readFile(u.log());
}

// Stopped dead right after the unpack, the launcher leaves such folders in
// its unpacking folder; the next start clears them and completes the update.
TEST(FolderModes, AKilledInstallsUnpackedFoldersGoWithTheNextStart) {
  DiskUpdate u(kFolders);
  assertTheModesHold(u.run.tmp.path());
  const fs::path pidFile = u.run.tmp.path() / "launcher.pid";
  const std::string pid = plat::shellQuote(pidFile.string());
  u.run.tools.script("unzip", "/usr/bin/unzip \"$@\" || exit $?\n[ -f " + pid + " ] || exit 0\nkill -9 \"$(cat " + pid + ")\"");
  const Ending first = launch(u.run.folder.executable(), pidFile, {}, Key::Return, u.log(), asAUser());
  ASSERT_TRUE(first.killed) << "exit " << first.exitCode;
  EXPECT_EQ(static_cast<unsigned>(
                fs::status(u.run.updates() / ".unpacking/Client.app/Contents/Resources/readonly").permissions()),
            0555u);

  fs::remove(pidFile);
  const Ending next = launch(u.run.folder.executable(), {}, {}, Key::Return, u.log(), asAUser());
  ASSERT_EQ(next.exitCode, 0);
  EXPECT_EQ(u.build(), "2") << readFile(u.log());
  EXPECT_EQ(u.started(), "client 2\n");
  expectFoldersInstalled(u.run.root() / "Client.app");
  u.expectNothingLeft();
}

// Listed files that go into an installed item's folders that their owner may
// not write, as a release may ship them (one it may not enter either): by a
// rename, into a folder made on the way, and an archive's item into such a
// folder; each also replacing what an earlier build put there, in a build
// that leaves the item unchanged, and in one that replaces it whole.
TEST(FolderModes, ListedFilesGoIntoWriteDisabledFolders) {
  const e2e::Update::Extra shipped = {
      {"Contents/", {"", 0555}},
      {"Contents/Resources/", {"", 0000}},
      {"Contents/Resources/r.dat", {"r", 0644}},
      {"Contents/PlugIns/", {"", 0555}},
      {"Contents/ListOnly/", {"", 0400}},
  };
  DiskUpdate u(shipped);
  assertTheModesHold(u.run.tmp.path());
  const fs::path contents = u.run.root() / "Client.app/Contents";
  const std::vector<std::string> listed = {"Contents/extra.txt", "Contents/Resources/extra.txt",
                                           "Contents/ListOnly/extra.txt", "Contents/Added/deeper/extra.txt"};
  std::string client;
  for (int build = 2; build <= 4; ++build) {
    SCOPED_TRACE("build " + std::to_string(build));
    const std::string n = std::to_string(build);
    // Build 3 leaves the client's archive as build 2 had it.
    if (build != 3) client = e2e::Update::clientArchive(build, shipped);
    u.serve(build);
    u.run.files[0].content = client;
    for (const std::string& file : listed) u.run.files.push_back({"dist/live/_osx_/Client.app/" + file, file + " " + n});
    u.run.files.push_back({"dist/live/_osx_/Client.app/Contents/PlugIns/Tool.bundle.zip",
                           e2e::Update::clientArchive(build, {}, "Tool.bundle")});

    const Ending ending = launch(u.run.folder.executable(), {}, {}, Key::Return, u.log(), asAUser());
    ASSERT_EQ(ending.exitCode, 0);
    EXPECT_EQ(u.build(), n) << readFile(u.log());
    for (const std::string& file : listed) EXPECT_EQ(readFile(u.run.root() / "Client.app" / file), file + " " + n);
    EXPECT_EQ(readFile(contents / "PlugIns/Tool.bundle/Contents/MacOS/Client"), clientProgram(build));
    expectModes(contents, {{"", 0555}, {"Resources", 0500}, {"PlugIns", 0555}, {"ListOnly", 0400}});
    EXPECT_EQ(readFile(contents / "Resources/r.dat"), "r");
    // The staged files' folders stay, emptied.
    for (const auto& entry : fs::recursive_directory_iterator(u.run.updates() / "Client.app")) {
      EXPECT_TRUE(entry.is_directory()) << entry.path();
    }
    u.expectGone({"Client.app.bkp", "Client.app/Contents/PlugIns/Tool.bundle.bkp", "_updates/.unpacking",
                  "_updates/Client.app.zip", "_updates/installing.xml"});
  }
  EXPECT_EQ(u.started(), "client 2\nclient 2\nclient 4\n");
  EXPECT_EQ(readFile(u.log()).find("Errore"), std::string::npos) << readFile(u.log());
}

// An archive's item whose place is on another volume (a folder the user
// mounted a second disk on) moves across whatever its folders' modes, keeps
// them there, and a listed file goes into one of them write-disabled; a
// later build replaces the item whole.
TEST(FolderModes, AnItemMovesOntoAnotherVolumeWithItsModes) {
  DiskUpdate u;
  assertTheModesHold(u.run.tmp.path());
  test::SmallDisk disk(u.run.root() / "plugins", 8 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  const fs::path tool = u.run.root() / "plugins/Tool.app";
  std::string started;
  for (int build = 2; build <= 3; ++build) {
    SCOPED_TRACE("build " + std::to_string(build));
    const std::string n = std::to_string(build);
    u.serve(build);
    u.run.files.push_back({"dist/live/plugins/Tool.app.zip", e2e::Update::clientArchive(build, kFolders, "Tool.app")});
    u.run.files.push_back({"dist/live/plugins/Tool.app/Contents/Resources/readonly/extra.txt", "extra " + n});

    const Ending ending = launch(u.run.folder.executable(), {}, {}, Key::Return, u.log(), asAUser());
    ASSERT_EQ(ending.exitCode, 0);
    EXPECT_EQ(u.build(), n) << readFile(u.log());
    started += "client " + n + "\n";
    EXPECT_EQ(u.started(), started);
    expectFoldersInstalled(tool);
    EXPECT_EQ(readFile(tool / "Contents/MacOS/Client"), clientProgram(build));
    EXPECT_EQ(readFile(tool / "Contents/Resources/readonly/extra.txt"), "extra " + n);
    u.expectGone({"_updates/.unpacking", "plugins/Tool.app.bkp", "_updates/plugins/Tool.app.zip"});
  }
  EXPECT_EQ(readFile(u.log()).find("Errore"), std::string::npos) << readFile(u.log());
}

}  // namespace
