// The built launcher as a process against what the disk does: every file it
// installs or records is flushed first, a flush that fails keeps that file
// out, and a file the launcher may not open is installed as unzip wrote it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "e2e/Launch.h"
#include "flows/updater_fixture.h"
#include "platform/Shell.h"

using namespace updtest;
using test::readFile;
using test::writeFile;

namespace {

using e2e::Ending;
using e2e::Key;
using e2e::clientProgram;
using e2e::launch;

// Build 1 installed; build 2 served, changing the client's bundle (an
// archive) and a plain file.
struct Update {
  UpdateRun run{/*online=*/true, /*mainProgram=*/false};
  fs::path program = run.root() / "Client.app/Contents/MacOS/Client";

  // extra: files of build 2's bundle besides its program (path below the
  // bundle -> content, mode).
  explicit Update(const std::map<std::string, std::pair<std::string, unsigned>>& extra = {}) {
    fs::copy_file(BUILT_BUNDLE "/Contents/MacOS/SorvelStart", run.folder.executable());
    fs::permissions(run.folder.executable(), fs::perms::owner_all);
    writeFile(run.root() / "Settings/Info/user.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<user><user_id>42</user_id><username>tester</username></user>");
    run.tools.script("open", "\"$1/Contents/MacOS/Client\"");
    writeFile(program, clientProgram(1));
    fs::permissions(program, fs::perms::owner_all);
    writeFile(run.root() / "lib/core.jar", "core 1");
    writeFile(run.updates() / "build.txt", "1");
    writeFile(run.updates() / "local.xml", "build 1's list");

    test::TempDir zip;
    writeFile(zip.path() / "Client.app/Contents/MacOS/Client", clientProgram(2));
    writeFile(zip.path() / "Client.app/Contents/Info.plist", "<plist/>");
    for (const auto& [path, file] : extra) writeFile(zip.path() / "Client.app" / path, file.first);
    EXPECT_EQ(std::system(("cd '" + zip.path().string() + "' && zip -qr Client.app.zip Client.app").c_str()), 0);
    std::string archive = readFile(zip.path() / "Client.app.zip");
    for (const auto& [path, file] : extra) setZipMode(archive, "Client.app/" + path, file.second);
    run.files = {{"dist/live/_osx_/Client.app.zip", archive}, {"dist/live/lib/core.jar", "core 2"}};
  }

  // The mode an archive gives one of its files, as zip records it from the
  // file it read: only the bytes change, so the archive can be made by
  // someone who could not read a file of that mode.
  static void setZipMode(std::string& zip, const std::string& name, unsigned mode) {
    auto u16 = [&](size_t at) { return static_cast<size_t>(uint8_t(zip[at]) | uint8_t(zip[at + 1]) << 8); };
    for (size_t at = zip.find("PK\1\2"); at != std::string::npos; at = zip.find("PK\1\2", at + 4)) {
      if (zip.compare(at + 46, u16(at + 28), name) != 0 || u16(at + 28) != name.size()) continue;
      const uint32_t attributes = (S_IFREG | mode) << 16;
      for (int i = 0; i < 4; ++i) zip[at + 38 + i] = static_cast<char>(attributes >> (8 * i));
      return;
    }
    ADD_FAILURE() << name << " is not in the archive";
  }

  std::string build() const { return readFile(run.updates() / "build.txt"); }
  std::string started() const {
    return fs::exists(run.root() / "started.log") ? readFile(run.root() / "started.log") : "";
  }
  fs::path log() const { return run.tmp.path() / "launcher.log"; }
  // The paths the launcher flushed, in order.
  std::vector<std::string> flushed() const {
    std::vector<std::string> lines;
    std::istringstream in(fs::exists(flushLog()) ? readFile(flushLog()) : "");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path flushLog() const { return run.tmp.path() / "fsync.log"; }
  // The shim that counts the flushes and fails the one of a file whose path
  // ends in failing.
  std::vector<std::string> shim(const std::string& failing = "") const {
    return {"LD_PRELOAD=" FSYNC_SHIM, "FSYNC_LOG=" + flushLog().string(), "FAIL_FSYNC_OF=" + failing,
            "ASAN_OPTIONS=" + std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
                ":verify_asan_link_order=0"};
  }
};

// Each file the update writes is handed to the disk: both downloads, every
// file unpacked from the archive, and each record, the build last.
TEST(Flushes, EveryFileTheUpdateWritesIsFlushed) {
  Update u;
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
// one's place, the build from build.txt. The build stays unrecorded, and the
// next start takes the update up again.
struct FailedFlush {
  const char* name;
  const char* file;     // the end of the path whose flush fails
  const char* log;      // a line the launcher logs
  int installed;        // the build of the client program in place after the run
  bool archiveStaged;   // the client's archive stays in the updates folder
  const char* started;  // what the client wrote at its start
};
void PrintTo(const FailedFlush& c, std::ostream* os) { *os << c.name; }

class FailedFlushes : public ::testing::TestWithParam<FailedFlush> {};

TEST_P(FailedFlushes, KeepTheirFileOutAndTheBuildUnrecorded) {
  const FailedFlush& c = GetParam();
  Update u;
  const Ending ending = launch(u.run.folder.executable(), {}, u.shim(c.file), Key::Return, u.log());
  ASSERT_EQ(ending.exitCode, 0);
  const std::vector<std::string> flushed = u.flushed();
  EXPECT_TRUE(std::any_of(flushed.begin(), flushed.end(), [&](const std::string& f) { return f.ends_with(c.file); }))
      << "never flushed: " << c.file;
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
                      FailedFlush{"TheBuild", "/_updates/build.txt.tmp", "", 2, false, "client 2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The launcher as a user runs it: where the tests run as root, without
// root's power to read and write whatever the file modes say.
std::vector<std::string> asAUser() {
  if (::geteuid() != 0) return {};
  return {"setpriv", "--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search",
          "--"};
}

// A release may carry a file its owner cannot read. The launcher, which may
// not open it either, installs it as unzip wrote it, says so in the log, and
// the update completes.
class UnreadableFiles : public ::testing::TestWithParam<unsigned> {};

TEST_P(UnreadableFiles, AreInstalledAsUnzipWroteThem) {
  const unsigned mode = GetParam();
  Update u({{"Contents/Resources/locked.dat", {"locked", mode}}});
  // The launcher's user cannot read such a file, here as on a user's Mac.
  const fs::path probe = u.run.tmp.path() / "probe";
  writeFile(probe, "x");
  fs::permissions(probe, static_cast<fs::perms>(mode));
  std::string read;
  for (const std::string& part : asAUser()) read += part + " ";
  ASSERT_NE(std::system((read + "cat " + plat::shellQuote(probe.string()) + " >/dev/null 2>&1").c_str()), 0)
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

}  // namespace
