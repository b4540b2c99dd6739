#pragma once
// The shell-command runner: /bin/sh -c with the error stream merged into the
// output.
#include <functional>
#include <memory>
#include <string>

namespace plat {

struct ShellResult {
  int exitCode = -1;
  std::string output;
};

// Runs synchronously on the calling thread. A shell that cannot be started
// raises plat::Exception.
ShellResult runShell(const std::string& command);

// Runs in the background; `done` is called on the main thread. A shell that
// cannot be started raises there instead, as any callback's error does.
class AsyncShell {
 public:
  AsyncShell();
  ~AsyncShell();
  AsyncShell(const AsyncShell&) = delete;
  AsyncShell& operator=(const AsyncShell&) = delete;
  void start(const std::string& command, std::function<void(const ShellResult&)> done);
  bool running() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A path between double quotes, with ", $, ` and \ escaped so that the shell
// passes it to the tool unchanged.
std::string shellQuote(const std::string& path);

}  // namespace plat
