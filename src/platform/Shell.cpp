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

}  // namespace

ShellResult runShell(const std::string& command) {
  ShellResult r;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) cannotStart(errno);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/bin/sh", &fa, nullptr, const_cast<char**>(argv), environ);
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
