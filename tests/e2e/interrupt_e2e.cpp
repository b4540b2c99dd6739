// The built launcher stopped dead (SIGKILL) at each step of the install and
// the commit, then started again: the client is never lost, and that next
// start completes the update and records it.
#include <gtest/gtest.h>

#include "e2e/Update.h"
#include "platform/Shell.h"

using namespace updtest;
using test::readFile;

namespace {

using e2e::Ending;
using e2e::clientProgram;
using e2e::launch;

// Where the launcher is stopped: by a stand-in for a tool that does the real
// work and then kills the launcher when its arguments are the named step's,
// or right after a rename of the launcher's own (the preloaded shim).
struct KillPoint {
  const char* step;
  const char* tool;     // "mv" or "unzip", or none
  const char* when;     // shell case pattern on "$1|$2" of that tool
  const char* renamed;  // the rename target below the launcher folder, or none
};
void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.step; }

class Interrupted : public ::testing::TestWithParam<KillPoint> {};

TEST_P(Interrupted, NextStartKeepsTheClientAndCompletesTheUpdate) {
  const KillPoint& k = GetParam();
  e2e::Update update;
  UpdateRun& run = update.run;
  const fs::path& program = update.program;
  const fs::path pidFile = run.tmp.path() / "launcher.pid";
  const std::string pid = plat::shellQuote(pidFile.string());
  if (*k.tool) {
    run.tools.script(k.tool, "/usr/bin/" + std::string(k.tool) + " \"$@\" || exit $?\n[ -f " + pid +
                                 " ] || exit 0\ncase \"$1|$2\" in " + k.when + ") kill -9 \"$(cat " + pid +
                                 ")\";; esac");
  }
  std::vector<std::string> shim;
  if (*k.renamed) {
    shim = e2e::preloading(KILL_SHIM);
    shim.push_back("KILL_AFTER_RENAME_TO=/launcher" + std::string(k.renamed));
  }

  Ending first = launch(run.folder.executable(), pidFile, shim);
  ASSERT_TRUE(first.killed) << "the launcher never reached the step; exit " << first.exitCode;
  // The stand-ins kill nobody from now on.
  fs::remove(pidFile);
  Ending next = launch(run.folder.executable(), {}, {});
  ASSERT_EQ(next.exitCode, 0);
  EXPECT_EQ(readFile(program), clientProgram(2));
  EXPECT_EQ(readFile(run.root() / "started.log"), "client 2\n");
  EXPECT_EQ(readFile(run.root() / "lib/core.jar"), "core 2");
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "2");
  EXPECT_EQ(readFile(run.updates() / "local.xml"), fileListXml("2", run.files));
  for (const char* gone : {"Client.app.bkp", "_updates/Client.app", "_updates/Client.app.zip", "_updates/lib/core.jar",
                           "_updates/.unpacking", "_updates/installing.xml"}) {
    EXPECT_FALSE(fs::exists(run.root() / gone)) << gone;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Interrupted,
    ::testing::Values(KillPoint{"AfterTheBackupMove", "mv", "*/Client.app\\|*/Client.app.bkp", ""},
                      KillPoint{"AfterTheUnpack", "unzip", "*", ""},
                      KillPoint{"AfterTheFinalMove", "mv", "*/_updates/.unpacking/Client.app\\|*", ""},
                      KillPoint{"AfterADownloadTookItsStagedName", "", "", "/_updates/lib/core.jar"},
                      KillPoint{"AfterAPlainFileMove", "", "", "/lib/core.jar"},
                      KillPoint{"BetweenTheListAndTheBuild", "", "", "/_updates/local.xml"},
                      KillPoint{"AfterTheBuild", "", "", "/_updates/build.txt"}),
    [](const auto& info) { return std::string(info.param.step); });

}  // namespace
