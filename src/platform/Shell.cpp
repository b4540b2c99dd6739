#include "platform/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/Application.h"
#include "platform/Errors.h"

extern char** environ;

namespace plat {

namespace {

// A command that never ran has no exit code to report: the caller must not
// read success or failure into it.
[[noreturn]] void cannotStart(int error) {
  throw Exception("ShellException: cannot start /bin/sh: " + std::string(std::strerror(error)));
}

#if !defined(__linux__)
// Without pipe2 the pipe is made first and marked close-on-exec after. A
// command started from another thread in between would inherit the write end
// and hold the pipe open until it ended, so the read below would wait for it
// too: the pipe and every spawn take this lock.
std::mutex& spawnLock() {
  static std::mutex lock;
  return lock;
}
#endif

// A pipe whose ends no command started elsewhere inherits.
bool openPipe(int fds[2]) {
#if defined(__linux__)
  return pipe2(fds, O_CLOEXEC) == 0;
#else
  std::lock_guard<std::mutex> hold(spawnLock());
  if (pipe(fds) != 0) return false;
  if (fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0) return true;
  const int error = errno;
  close(fds[0]);
  close(fds[1]);
  errno = error;
  return false;
#endif
}

int spawnShell(pid_t* pid, const posix_spawn_file_actions_t* actions, char* const argv[]) {
#if !defined(__linux__)
  std::lock_guard<std::mutex> hold(spawnLock());
#endif
  return posix_spawn(pid, "/bin/sh", actions, nullptr, argv, environ);
}

}  // namespace

ShellResult runShell(const std::string& command) {
  ShellResult r;
  int fds[2];
  if (!openPipe(fds)) cannotStart(errno);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  int rc = spawnShell(&pid, &fa, const_cast<char**>(argv));
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    cannotStart(rc);
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      r.output.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.exitCode = 128 + WTERMSIG(status);
  }
  return r;
}

struct AsyncShell::State {
  std::atomic<bool> running{false};
  std::atomic<bool> owned{true};
};

AsyncShell::AsyncShell() : state_(std::make_shared<State>()) {}

AsyncShell::~AsyncShell() { state_->owned = false; }

void AsyncShell::start(const std::string& command, std::function<void(const ShellResult&)> done) {
  state_->running = true;
  std::thread([state = state_, command, done = std::move(done)] {
    ShellResult r;
    std::exception_ptr failed;
    try {
      r = runShell(command);
    } catch (...) {
      failed = std::current_exception();
    }
    postToMain([state, r, done, failed] {
      state->running = false;
      if (!state->owned) return;
      if (failed) std::rethrow_exception(failed);  // reaches the unhandled-exception message
      if (done) done(r);
    });
  }).detach();
}

bool AsyncShell::running() const { return state_->running; }

std::string shellQuote(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '$' || c == '`' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace plat
