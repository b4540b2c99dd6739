// The built launcher stopped dead (SIGKILL) at each step of the install and
// the commit, then started again: the client is never lost, and that next
// start completes the update and records it.
#include <gtest/gtest.h>

#include "e2e/Launch.h"
#include "flows/updater_fixture.h"
#include "platform/Shell.h"

using namespace updtest;
using test::readFile;
using test::writeFile;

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
  UpdateRun run(/*online=*/true, /*mainProgram=*/false);
  fs::copy_file(BUILT_BUNDLE "/Contents/MacOS/SorvelStart", run.folder.executable());
  fs::permissions(run.folder.executable(), fs::perms::owner_all);
  writeFile(run.root() / "Settings/Info/user.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<user><user_id>42</user_id><username>tester</username></user>");
  // Build 1 is installed.
  const fs::path program = run.root() / "Client.app/Contents/MacOS/Client";
  writeFile(program, clientProgram(1));
  fs::permissions(program, fs::perms::owner_all);
  writeFile(run.root() / "lib/core.jar", "core 1");
  writeFile(run.updates() / "build.txt", "1");
  // Build 2 changes both.
  test::TempDir zip;
  writeFile(zip.path() / "Client.app/Contents/MacOS/Client", clientProgram(2));
  writeFile(zip.path() / "Client.app/Contents/Info.plist", "<plist/>");
  ASSERT_EQ(std::system(("cd '" + zip.path().string() + "' && zip -qr Client.app.zip Client.app").c_str()), 0);
  run.files = {{"dist/live/_osx_/Client.app.zip", readFile(zip.path() / "Client.app.zip")},
               {"dist/live/lib/core.jar", "core 2"}};
  run.tools.script("open", "\"$1/Contents/MacOS/Client\"");
  const fs::path pidFile = run.tmp.path() / "launcher.pid";
  const std::string pid = plat::shellQuote(pidFile.string());
  if (*k.tool) {
    run.tools.script(k.tool, "/usr/bin/" + std::string(k.tool) + " \"$@\" || exit $?\n[ -f " + pid +
                                 " ] || exit 0\ncase \"$1|$2\" in " + k.when + ") kill -9 \"$(cat " + pid +
                                 ")\";; esac");
  }
  std::vector<std::string> shim;
  if (*k.renamed) {
    shim = {"LD_PRELOAD=" KILL_SHIM, "KILL_AFTER_RENAME_TO=/launcher" + std::string(k.renamed),
            "ASAN_OPTIONS=" + std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
                ":verify_asan_link_order=0"};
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
