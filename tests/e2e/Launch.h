#pragma once
// The built launcher as a process: started in a launcher folder with its
// screen served over VNC on a free local port, where a user answers its
// dialogs from the keyboard until it ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/Support.h"

extern char** environ;

namespace e2e {

using namespace std::chrono_literals;

// What the user presses whenever the screen is up; with None nobody answers,
// so a dialog would hold the launcher until the test gives up on it. Escape
// presses the update window's stop button.
enum class Key { Return, Escape, None };

inline int freePort() {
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
  void press(Key key) {
    if (key == Key::None) return;
    const char sym = key == Key::Return ? '\x0d' : '\x1b';
    for (char down : {'\1', '\0'}) send(std::string{'\4', down, '\0', '\0', '\0', '\0', '\xff', sym});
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
// to pidFile (when given) and, every tenth of a second until it ends, presses
// the key that keys() names. Its log goes at the end of logFile when one is
// given. A wrapper (a command that runs the rest of its arguments in its own
// place, as setpriv does) comes before exe.
inline Ending launch(const std::filesystem::path& exe, const std::filesystem::path& pidFile,
                     const std::vector<std::string>& extra, const std::function<Key()>& keys,
                     const std::filesystem::path& logFile = {}, const std::vector<std::string>& wrapper = {}) {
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
  std::vector<std::string> args = wrapper;
  args.push_back(exe.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!logFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  if (!pidFile.empty()) test::writeFile(pidFile, std::to_string(pid));

  Keyboard keyboard;
  Ending ending;
  int status = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 90s; waitpid(pid, &status, WNOHANG) == 0;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {};
    }
    const Key key = keys();
    if (key != Key::None && (keyboard.connected() || keyboard.connect(port))) keyboard.press(key);
    std::this_thread::sleep_for(100ms);
  }
  ending.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  ending.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ending;
}

// The same, one key pressed all along.
inline Ending launch(const std::filesystem::path& exe, const std::filesystem::path& pidFile,
                     const std::vector<std::string>& extra, Key key = Key::Return,
                     const std::filesystem::path& logFile = {}, const std::vector<std::string>& wrapper = {}) {
  return launch(exe, pidFile, extra, std::function<Key()>([key] { return key; }), logFile, wrapper);
}

// The environment entries that preload a shim of tests/shim into the
// launcher; under AddressSanitizer that library comes before its runtime.
inline std::vector<std::string> preloading(const std::string& shim) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + shim, "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0"};
}

inline std::string clientProgram(int build) {
  return "#!/bin/sh\necho 'client " + std::to_string(build) + "' >> \"$(dirname \"$0\")/../../../started.log\"\n";
}

}  // namespace e2e
