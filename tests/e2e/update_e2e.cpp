// The built launcher as a process: a first start installs a release from a
// local server, a second start with the same release only compares and hands
// over.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "flows/updater_fixture.h"

extern char** environ;

using namespace updtest;
using test::readFile;
using test::writeFile;

namespace {

// Runs the launcher at exe; its exit code, or -1 when it had to be killed.
int runProcess(const fs::path& exe, int timeoutSeconds = 60) {
  std::string path = exe.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The main program's bundle, zipped as the server offers it.
std::string zippedBundle(const fs::path& work) {
  writeFile(work / "Client.app/Contents/MacOS/Client", "#!/bin/sh\necho client\n");
  writeFile(work / "Client.app/Contents/Info.plist", "<plist/>\n");
  std::string cmd = "cd '" + work.string() + "' && zip -qr Client.app.zip Client.app";
  if (std::system(cmd.c_str()) != 0) return "";
  return readFile(work / "Client.app.zip");
}

// A property list's top dictionary: each key with its value, a string's text
// or the name of a true/false element.
std::map<std::string, std::string> plistDict(const fs::path& file) {
  pugi::xml_document doc;
  std::map<std::string, std::string> out;
  if (!doc.load_file(file.c_str())) return out;
  pugi::xml_node dict = doc.child("plist").child("dict");
  for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key")) {
    pugi::xml_node value = key.next_sibling();
    out[key.text().get()] = std::string(value.name()) == "string" ? value.text().get() : value.name();
  }
  return out;
}

// A dotted version's numbers.
std::vector<int> versionNumbers(const std::string& text) {
  std::vector<int> out;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, '.');) out.push_back(part.empty() ? -1 : std::stoi(part));
  return out;
}

}  // namespace

// macOS opens the bundle by its Info.plist: the program it names must be there.
TEST(UpdateE2E, TheBundlesInfoPlistNamesItsProgram) {
  const fs::path contents = fs::path(BUILT_BUNDLE) / "Contents";
  auto plist = plistDict(contents / "Info.plist");
  ASSERT_FALSE(plist.empty()) << "no property list at " << contents / "Info.plist";
  const fs::path program = contents / "MacOS" / plist["CFBundleExecutable"];
  ASSERT_FALSE(plist["CFBundleExecutable"].empty());
  EXPECT_TRUE(fs::is_regular_file(program)) << program;
  EXPECT_EQ(access(program.c_str(), X_OK), 0) << program;
  EXPECT_EQ(plist["CFBundlePackageType"], "APPL");
  EXPECT_EQ(plist["CFBundleName"], "SorvelStart");
  EXPECT_FALSE(plist["CFBundleIdentifier"].empty());
  // Both versions are the project's first three numbers: the short form in
  // exactly three, the build version in one to three (macOS reads no more and
  // counts the missing ones as zeros).
  std::vector<int> firstThree = versionNumbers(PROJECT_VERSION);
  firstThree.resize(3);
  EXPECT_EQ(versionNumbers(plist["CFBundleShortVersionString"]), firstThree);
  std::vector<int> build = versionNumbers(plist["CFBundleVersion"]);
  EXPECT_GE(build.size(), 1u) << plist["CFBundleVersion"];
  EXPECT_LE(build.size(), 3u) << plist["CFBundleVersion"];
  build.resize(3);
  EXPECT_EQ(build, firstThree) << plist["CFBundleVersion"];
  // No Qt 6 runs below macOS 10.14.
  std::vector<int> floor = versionNumbers(plist["LSMinimumSystemVersion"]);
  ASSERT_GE(floor.size(), 2u);
  EXPECT_GE(floor, (std::vector<int>{10, 14}));
  EXPECT_EQ(plist["NSHighResolutionCapable"], "true");
  // Without it Qt's text is blurred on Retina screens.
  EXPECT_EQ(plist["NSPrincipalClass"], "NSApplication");
}

TEST(UpdateE2E, InstallsAReleaseThenOnlyComparesIt) {
  UpdateRun run(/*online=*/true, /*mainProgram=*/false);
  run.tools.stub("java", "java version \"1.8.0_161\"\nJava(TM) SE Runtime Environment\n", 0, test::Tools::Stream::err);
  fs::copy_file(BUILT_BUNDLE "/Contents/MacOS/SorvelStart", run.folder.executable());
  fs::permissions(run.folder.executable(), fs::perms::owner_all);
  writeFile(run.root() / "Settings/Info/user.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<user><user_id>42</user_id><username>tester</username></user>");
  std::string bundle = zippedBundle(run.tmp.path() / "zip");
  ASSERT_FALSE(bundle.empty());
  run.build = "7";
  run.files = {{"dist/live/lib/core.jar", std::string(300000, 'j')},
               {"dist/live/docs/Read Me.txt", "leggimi\n"},
               {"dist/live/data/sub/deep.bin", std::string("\0\1\2\3", 4)},
               {"dist/live/_osx_/Client.app.zip", bundle}};

  ASSERT_EQ(runProcess(run.folder.executable()), 0);
  EXPECT_EQ(readFile(run.root() / "lib/core.jar"), run.files[0].content);
  EXPECT_EQ(readFile(run.root() / "docs/Read Me.txt"), run.files[1].content);
  EXPECT_EQ(readFile(run.root() / "data/sub/deep.bin"), run.files[2].content);
  EXPECT_EQ(readFile(run.root() / "Client.app/Contents/MacOS/Client"), "#!/bin/sh\necho client\n");
  EXPECT_EQ(readFile(run.root() / "Client.app/Contents/Info.plist"), "<plist/>\n");
  EXPECT_NE(fs::status(run.root() / "Client.app/Contents/MacOS/Client").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_FALSE(fs::exists(run.updates() / "Client.app.zip"));
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "7");
  EXPECT_EQ(readFile(run.updates() / "local.xml"), fileListXml("7", run.files));
  auto opened = run.tools.calls("open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], std::vector<std::string>{(run.root() / "Client.app").string()});
  int fileRequests = static_cast<int>(run.requests().size());
  EXPECT_EQ(fileRequests, 4);

  ASSERT_EQ(runProcess(run.folder.executable()), 0);
  EXPECT_EQ(static_cast<int>(run.requests().size()), fileRequests);
  EXPECT_EQ(run.listQueries().size(), 2u);
  EXPECT_EQ(run.tools.calls("open").size(), 2u);
}
