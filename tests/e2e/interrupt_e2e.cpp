// The built launcher stopped dead (SIGKILL) at each step of the install and
// the commit, then started again: the client is never lost, and that next
// start completes the update and records it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "flows/updater_fixture.h"
#include "platform/Shell.h"

extern char** environ;

using namespace updtest;
using test::readFile;
using test::writeFile;

namespace {

using namespace std::chrono_literals;

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The user at the keyboard of a launcher whose screen Qt serves over VNC:
// Return presses the default button of whatever dialog is up, which for the
// update question is "Si". A Return with no dialog up does nothing.
class Keyboard {
 public:
  ~Keyboard() {
    if (fd_ >= 0) ::close(fd_);
  }
  // True once the screen answered the handshake.
  bool connect(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string init;
    bool ok = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && receive(12) &&
              send("RFB 003.003\n") && receive(4) && send(std::string(1, '\1')) && receive(24, &init);
    uint32_t nameLength = 0;
    if (ok) std::memcpy(&nameLength, init.data() + 20, sizeof nameLength);
    if (ok) ok = receive(ntohl(nameLength));  // the screen's name
    if (!ok) ::close(fd_), fd_ = -1;
    return ok;
  }
  bool connected() const { return fd_ >= 0; }
  void pressReturn() {
    for (char down : {'\1', '\0'}) send(std::string{'\4', down, '\0', '\0', '\0', '\0', '\xff', '\x0d'});
  }

 private:
  bool send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
  bool receive(size_t n, std::string* into = nullptr) {
    std::string got(n, '\0');
    for (size_t done = 0; done < n;) {
      ssize_t r = ::recv(fd_, got.data() + done, n - done, 0);
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    if (into) *into = got;
    return true;
  }
  int fd_ = -1;
};

struct Ending {
  bool killed = false;  // SIGKILL ended it
  int exitCode = -1;
};

// Starts the launcher at exe with extra environment entries, writes its PID
// to pidFile (when given) and answers its dialogs with Return until it ends.
Ending launch(const fs::path& exe, const fs::path& pidFile, const std::vector<std::string>& extra) {
  const int port = freePort();
  std::vector<std::string> env = extra;
  env.push_back("QT_QPA_PLATFORM=vnc:size=640x480:port=" + std::to_string(port));
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; })) {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = exe.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return {};
  if (!pidFile.empty()) writeFile(pidFile, std::to_string(pid));

  Keyboard keyboard;
  Ending ending;
  int status = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 90s; waitpid(pid, &status, WNOHANG) == 0;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {};
    }
    if (keyboard.connected() || keyboard.connect(port)) keyboard.pressReturn();
    std::this_thread::sleep_for(100ms);
  }
  ending.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  ending.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ending;
}

std::string clientProgram(int build) {
  return "#!/bin/sh\necho 'client " + std::to_string(build) + "' >> \"$(dirname \"$0\")/../../../started.log\"\n";
}

// Where the launcher is stopped: by a stand-in for a tool that does the real
// work and then kills the launcher when its arguments are the named step's,
// or right after a rename of the launcher's own (the preloaded shim).
struct KillPoint {
  const char* step;
  const char* tool;     // "mv" or "unzip", or none
  const char* when;     // shell case pattern on "$1|$2" of that tool
  const char* renamed;  // tail of the rename target, or none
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
    shim = {"LD_PRELOAD=" KILL_SHIM, std::string("KILL_AFTER_RENAME_TO=") + k.renamed,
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
                      KillPoint{"AfterAPlainFileMove", "", "", "/lib/core.jar"},
                      KillPoint{"BetweenTheListAndTheBuild", "", "", "/_updates/local.xml"},
                      KillPoint{"AfterTheBuild", "", "", "/_updates/build.txt"}),
    [](const auto& info) { return std::string(info.param.step); });

}  // namespace
