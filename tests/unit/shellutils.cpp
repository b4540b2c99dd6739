// The shell commands: exact command lines, log lines, and paths that reach
// the tools intact whatever they hold.
#include <gtest/gtest.h>

#include <set>

#include "support/Support.h"
#include "util/ShellUtils.h"

namespace {

using Args = std::vector<std::string>;
namespace fs = test::fs;

class Shell : public test::LauncherTest {
 protected:
  std::string q(const fs::path& p) const { return "\"" + p.string() + "\""; }
};

TEST_F(Shell, EachCommandLineAndItsLogLines) {
  tools.stub("mkdir", "made\n");
  tools.stub("rm");
  tools.stub("mv", "", 1);
  tools.stub("open", "", 1);
  fs::path a = tmp.path() / "a b", b = tmp.path() / "c";

  EXPECT_TRUE(ShellUtils::mkdir(a.string()));
  EXPECT_TRUE(ShellUtils::rmdir(a.string()));
  EXPECT_FALSE(ShellUtils::move(a.string(), b.string()));
  ShellUtils::runApplication(a.string());

  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Execute cmd: mkdir -p " + q(a), "Result: made\n",                 //
                             "Execute cmd: rm -rf " + q(a), "Result: ",                         //
                             "Execute cmd: mv " + q(a) + " " + q(b), "Result: ", "Error code: 1",  //
                             "Execute cmd: open " + q(a), "Result: ", "Error code: 1"}));
  EXPECT_EQ(tools.calls("mkdir"), (std::vector<Args>{{"-p", a.string()}}));
  EXPECT_EQ(tools.calls("mv"), (std::vector<Args>{{a.string(), b.string()}}));
}

TEST_F(Shell, PingAsksOnceAndLogsNothing) {
  tools.stub("ping", "64 bytes from host\n", 0);
  EXPECT_TRUE(ShellUtils::ping());
  tools.stub("ping", "Network is unreachable\n", 2);
  EXPECT_FALSE(ShellUtils::ping());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(tools.calls("ping"), (std::vector<Args>{{"-c", "1", ShellUtils::kPingHost}, {"-c", "1", ShellUtils::kPingHost}}));
}

TEST_F(Shell, PathsWithShellCharactersReachTheToolIntact) {
  // Real tools here: the file system shows what the command did.
  const std::string odd = "we\"ird $HOME `id` back\\slash";
  fs::path dir = tmp.path() / odd;
  ASSERT_TRUE(ShellUtils::mkdir(dir.string()));
  EXPECT_TRUE(fs::is_directory(dir));
  fs::path moved = tmp.path() / (odd + " moved");
  ASSERT_TRUE(ShellUtils::move(dir.string(), moved.string()));
  EXPECT_TRUE(fs::is_directory(moved));
  EXPECT_TRUE(ShellUtils::rmdir(moved.string()));
  EXPECT_FALSE(fs::exists(moved));
  // Ordinary paths keep the plain double-quoted form in the log.
  EXPECT_TRUE(log.contains("Execute cmd: mkdir -p \"" + tmp.path().string() + "/we\\\"ird \\$HOME \\`id\\` back\\\\slash\""));
}

TEST_F(Shell, MkdirAndRmdirEdgeCases) {
  fs::path file = tmp.path() / "file";
  test::writeFile(file, "x");
  EXPECT_TRUE(ShellUtils::mkdir(tmp.path().string()));       // exists already
  EXPECT_FALSE(ShellUtils::mkdir((file / "sub").string()));  // below a file
  EXPECT_TRUE(log.contains("Error code: 1"));
  EXPECT_TRUE(ShellUtils::rmdir((tmp.path() / "nothing").string()));
}

TEST_F(Shell, UnzipRemovesAStaleCopyThenUnpacksBesideTheArchive) {
  fs::path updates = tmp.path() / "_updates";
  fs::path stale = updates / "Client.app";
  test::writeFile(stale / "old", "old");
  fs::path src = tmp.path() / "src";
  test::writeFile(src / "Client.app/Contents/MacOS/Client", "#!/bin/sh\n");
  ASSERT_EQ(std::system(("cd " + q(src) + " && zip -qr " + q(updates / "Client.app.zip") + " Client.app").c_str()), 0);

  EXPECT_TRUE(ShellUtils::unzip((updates / "Client.app.zip").string()));
  EXPECT_FALSE(fs::exists(stale / "old"));
  EXPECT_TRUE(fs::exists(stale / "Contents/MacOS/Client"));
  auto lines = log.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Execute cmd: rm -rf " + q(stale));
  EXPECT_EQ(lines[2], "Execute cmd: unzip " + q(updates / "Client.app.zip") + " -d " + q(updates));
}

TEST_F(Shell, UnzipStopsWhenTheStaleCopyCannotBeRemoved) {
  tools.stub("rm", "denied\n", 1);
  tools.stub("unzip");
  fs::path stale = tmp.path() / "data";
  test::writeFile(stale, "x");
  EXPECT_FALSE(ShellUtils::unzip((tmp.path() / "data.tar").string()));  // any four characters are dropped
  EXPECT_TRUE(tools.calls("unzip").empty());
  EXPECT_EQ(log.lines().size(), 3u);
}

TEST_F(Shell, UnzipCreatesAMissingFolderFirst) {
  tools.stub("unzip");
  fs::path archive = tmp.path() / "a/b/x.zip";
  EXPECT_TRUE(ShellUtils::unzip(archive.string()));
  EXPECT_TRUE(log.contains("Creating folder: " + (tmp.path() / "a/b").string()));
  EXPECT_EQ(tools.calls("unzip"), (std::vector<Args>{{archive.string(), "-d", (tmp.path() / "a/b").string()}}));
}

TEST_F(Shell, ExecutableMarksEachProgramOfABundle) {
  fs::path bundle = tmp.path() / "Client.APP";
  for (const char* n : {"one", "two", "three"}) test::writeFile(bundle / "Contents/MacOS" / n, "#!/bin/sh\n");
  EXPECT_TRUE(ShellUtils::executable(bundle.string()));
  for (const char* n : {"one", "two", "three"}) {
    EXPECT_TRUE((fs::status(bundle / "Contents/MacOS" / n).permissions() & fs::perms::owner_exec) != fs::perms::none);
  }
  log.clear();
  EXPECT_TRUE(ShellUtils::executable((tmp.path() / "tool.jar").string()));
  EXPECT_TRUE(ShellUtils::executable((tmp.path() / "Empty.app").string()));
  EXPECT_TRUE(log.lines().empty());
}

// chmod follows links: a link among the programs, or a programs folder that
// is a link, never changes what lies outside the bundle.
TEST_F(Shell, ExecutableNeverFollowsALink) {
  const fs::path victim = tmp.path() / "elsewhere/victim.sh";
  test::writeFile(victim, "#!/bin/sh\n");
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  fs::path bundle = tmp.path() / "Client.app";
  test::writeFile(bundle / "Contents/MacOS/Client", "#!/bin/sh\n");
  fs::create_symlink(victim, bundle / "Contents/MacOS/helper");
  fs::path linked = tmp.path() / "Linked.app";
  fs::create_directories(linked / "Contents");
  fs::create_directory_symlink(victim.parent_path(), linked / "Contents/MacOS");

  EXPECT_TRUE(ShellUtils::executable(bundle.string()));
  EXPECT_TRUE(ShellUtils::executable(linked.string()));
  EXPECT_NE(fs::status(bundle / "Contents/MacOS/Client").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(log.contains("helper"));
}

TEST_F(Shell, ExecutableStopsAtTheFirstFailure) {
  fs::path bundle = tmp.path() / "B.app";
  for (const char* n : {"a", "b", "c"}) test::writeFile(bundle / "Contents/MacOS" / n, "");
  tools.script("chmod", "n=$(wc -l < \"$0.calls\"); [ \"$n\" -lt 4 ] && exit 0; echo denied; exit 1");
  EXPECT_FALSE(ShellUtils::executable(bundle.string()));
  auto calls = tools.calls("chmod");
  ASSERT_EQ(calls.size(), 2u);
  const std::set<std::string> programs = {(bundle / "Contents/MacOS/a").string(),
                                          (bundle / "Contents/MacOS/b").string(),
                                          (bundle / "Contents/MacOS/c").string()};
  for (const auto& args : calls) {
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "+x");
    EXPECT_EQ(programs.count(args[1]), 1u) << args[1];
  }
  EXPECT_NE(calls[0][1], calls[1][1]);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Execute cmd: chmod +x " + q(calls[0][1]), "Result: ",
                                                   "Execute cmd: chmod +x " + q(calls[1][1]), "Result: denied\n",
                                                   "Error code: 1"}));
}

}  // namespace
