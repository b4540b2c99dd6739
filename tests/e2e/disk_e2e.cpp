// The built launcher as a process against what the disk does: every file it
// installs or records is flushed first, a flush that fails keeps that file
// out, and a file the launcher may not open is installed as unzip wrote it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>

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
  // The shim that counts the flushes and fails the one of a file whose path
  // ends in failing.
  std::vector<std::string> shim(const std::string& failing = "") const {
    std::vector<std::string> env = e2e::preloading(FSYNC_SHIM);
    env.push_back("FSYNC_LOG=" + flushLog().string());
    env.push_back("FAIL_FSYNC_OF=" + failing);
    return env;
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
  DiskUpdate u;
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
  DiskUpdate u({{"Contents/Resources/locked.dat", {"locked", mode}}});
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
