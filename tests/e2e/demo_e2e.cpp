// The built launcher as a process, in a launcher folder of its own, against
// the demonstration server serving the demonstration releases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "DemoServer.h"
#include "platform/Md5.h"
#include "support/Support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kBuild = fs::path(BUILT_BUNDLE).parent_path();
const fs::path kRelease1 = kBuild / "demo/release-1";
const fs::path kRelease2 = kBuild / "demo/release-2";

// Every file below `dir`, relative path to MD5 digest.
std::map<std::string, std::string> digests(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out[fs::relative(e.path(), dir).generic_string()] = plat::md5Hex(test::readFile(e.path()));
  return out;
}

class DemoE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kRelease1 / "build.txt")) << "the demonstration releases are not built";
    tools.stub("ping", "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.1 ms\n");
    tools.script("java", "echo 'java version \"1.8.0_161\"' >&2");
    setenv("PATH", (std::string(SOURCE_ROOT) + "/tools/macos:" + std::getenv("PATH")).c_str(), 1);
    // The stand-in of java_home knows no runtime here: `java` answers.
    setenv("JAVA_VMS_DIR", (tmp.path() / "JavaVirtualMachines").c_str(), 1);
    fs::copy_file(fs::path(BUILT_BUNDLE) / "Contents/MacOS/SorvelStart", folder.executable());
    fs::permissions(folder.executable(), fs::perms::owner_all);
    // The user a login would have stored.
    test::writeFile(root / "Settings/Info/user.xml",
                    "<user><user_id>1001</user_id><username>demo</username></user>\n");
    serve(kRelease1);
  }

  void TearDown() override { stopServer(); }

  // Serves `release` (through a link, as scripts/demo does), at `rate` bytes
  // per second, and points start.xml at the server.
  void serve(const fs::path& release, std::uint64_t rate = 0) {
    stopServer();
    fs::remove(current);
    fs::create_directory_symlink(release, current);
    demo::ServerOptions options;
    options.release = current;
    options.rate = rate;
    server = std::make_unique<demo::DemoServer>(options);
    server->log = [this](const std::string& line) {
      std::lock_guard lock(mu);
      requests.push_back(line);
    };
    const int port = server->bind(0);
    ASSERT_GT(port, 0);
    listener = std::thread([this] { server->listen(); });
    folder.writeStartXml("http://127.0.0.1:" + std::to_string(port));
  }

  void stopServer() {
    if (server) server->stop();
    if (listener.joinable()) listener.join();
    server.reset();
  }

  // The downloads the server answered since the last call.
  std::vector<std::string> takeDownloads() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& l : requests)
      if (l.rfind("download ", 0) == 0) out.push_back(l.substr(9, l.find(" (") - 9));
    requests.clear();
    return out;
  }

  pid_t spawnLauncher() {
    const std::string exe = folder.executable().string();
    const std::string log = (tmp.path() / "launcher.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  // Waits for the launcher to end; its exit code, or -1 when it had to be
  // stopped (a message box waiting offscreen, most likely).
  int waitLauncher(pid_t pid) {
    int status = 0;
    for (auto until = std::chrono::steady_clock::now() + 45s; std::chrono::steady_clock::now() < until;) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the launcher did not end; its log:\n" << test::readFile(tmp.path() / "launcher.log");
    return -1;
  }

  int runLauncher() {
    const pid_t pid = spawnLauncher();
    EXPECT_GT(pid, 0);
    return pid > 0 ? waitLauncher(pid) : -1;
  }

  std::vector<std::string> startedLines() {
    std::vector<std::string> lines;
    std::istringstream in(test::readFile(root / "started.log"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // The client writes its line from the background, after the launcher ended.
  void expectClientStarted(size_t times, const std::string& version) {
    for (auto until = std::chrono::steady_clock::now() + 10s;
         startedLines().size() < times && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(50ms);
    const auto lines = startedLines();
    ASSERT_EQ(lines.size(), times);
    EXPECT_NE(lines.back().find("Client started (" + version + ")"), std::string::npos) << lines.back();
  }

  // The installed files equal the release's, bundles against their archives,
  // and the updates folder records its build and list.
  void expectInstalled(const fs::path& release) {
    const auto installed = digests(root);
    for (const auto& f : demo::listRelease(release)) {
      SCOPED_TRACE(f.path);
      if (f.path.size() > 8 && f.path.ends_with(".app.zip")) {
        const fs::path unpacked = tmp.path() / "unpacked";
        fs::remove_all(unpacked);
        ASSERT_EQ(std::system(("unzip -q '" + (release / f.path).string() + "' -d '" + unpacked.string() + "'").c_str()), 0);
        const std::string bundle = f.path.substr(0, f.path.size() - 4);
        for (const auto& [rel, md5] : digests(unpacked / fs::path(bundle).filename())) {
          auto it = installed.find(bundle + "/" + rel);
          ASSERT_NE(it, installed.end()) << rel;
          EXPECT_EQ(it->second, md5) << rel;
        }
        EXPECT_NE(fs::status(root / bundle / "Contents/MacOS/Client").permissions() & fs::perms::owner_exec,
                  fs::perms::none);
        EXPECT_FALSE(fs::exists(root / "_updates" / f.path)) << "archive left staged";
      } else {
        auto it = installed.find(f.path);
        ASSERT_NE(it, installed.end());
        EXPECT_EQ(it->second, f.md5);
      }
    }
    EXPECT_EQ(test::readFile(root / "_updates/build.txt"), demo::releaseBuild(release));
    const std::string remote = test::readFile(root / "_updates/remote.xml");
    EXPECT_EQ(test::readFile(root / "_updates/local.xml"), remote);
    EXPECT_NE(remote.find("<build>" + demo::releaseBuild(release) + "</build>"), std::string::npos);
  }

  test::TempDir tmp;
  fs::path root = tmp.path() / "launcher";
  test::LauncherFolder folder{root};
  test::Tools tools{tmp.path() / "bin"};
  fs::path current = tmp.path() / "served";
  std::unique_ptr<demo::DemoServer> server;
  std::thread listener;
  std::mutex mu;
  std::vector<std::string> requests;
};

const std::vector<std::string> kAllFiles = {"Client.app.zip", "data/assets/terrain.pak",
                                            "data/config/client.properties", "data/maps/harbour.txt",
                                            "docs/Read Me.txt"};

TEST_F(DemoE2E, FirstInstallThenUpToDate) {
  EXPECT_EQ(runLauncher(), 0);
  expectInstalled(kRelease1);
  expectClientStarted(1, "Client 1.0 (build 101)");
  EXPECT_EQ(takeDownloads(), kAllFiles);

  auto before = digests(root);
  EXPECT_EQ(runLauncher(), 0);
  expectClientStarted(2, "Client 1.0 (build 101)");
  EXPECT_TRUE(takeDownloads().empty());
  auto after = digests(root);
  before.erase("started.log");
  after.erase("started.log");
  EXPECT_EQ(after, before);
}

TEST_F(DemoE2E, UpdateFetchesOnlyTheChangedPlainFileAndArchive) {
  ASSERT_EQ(runLauncher(), 0);
  expectInstalled(kRelease1);
  takeDownloads();

  // Nobody can answer the update question of a launcher running as a process:
  // without the client's bundle it runs in install mode, which asks nothing.
  fs::remove_all(root / "Client.app");
  serve(kRelease2);
  EXPECT_EQ(runLauncher(), 0);
  expectInstalled(kRelease2);
  EXPECT_EQ(takeDownloads(), (std::vector<std::string>{"Client.app.zip", "data/config/client.properties"}));
  expectClientStarted(2, "Client 1.1 (build 102)");
}

TEST_F(DemoE2E, InterruptedDownloadsAreCompletedByTheNextRun) {
  serve(kRelease1, 200000);
  const pid_t pid = spawnLauncher();
  ASSERT_GT(pid, 0);
  // Larger than any other file of the release, so it is terrain.pak's.
  const fs::path partial = root / "_updates/.downloading";
  std::error_code ec;
  for (auto until = std::chrono::steady_clock::now() + 30s;
       !(fs::exists(partial, ec) && fs::file_size(partial, ec) > 10000) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_GT(fs::file_size(partial), 10000u);
  ASSERT_LT(fs::file_size(partial), fs::file_size(kRelease1 / "data/assets/terrain.pak"));
  // The fragment never stands where a download would.
  EXPECT_FALSE(fs::exists(root / "_updates/data/assets/terrain.pak"));
  EXPECT_FALSE(fs::exists(root / "_updates/build.txt"));
  EXPECT_FALSE(fs::exists(root / "Client.app"));
  takeDownloads();

  serve(kRelease1);
  EXPECT_EQ(runLauncher(), 0);
  expectInstalled(kRelease1);
  expectClientStarted(1, "Client 1.0 (build 101)");
  // The archive finished before the interruption was kept, the cut file fetched again.
  const auto again = takeDownloads();
  EXPECT_EQ(std::count(again.begin(), again.end(), "Client.app.zip"), 0);
  EXPECT_EQ(std::count(again.begin(), again.end(), "data/assets/terrain.pak"), 1);
  EXPECT_FALSE(fs::exists(partial));
}

}  // namespace
