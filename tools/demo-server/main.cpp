// demo-server [options] RELEASE_DIR: serves a release to the launcher on
// 127.0.0.1 until it is interrupted.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "DemoServer.h"

namespace {

void usage() {
  std::cerr << "usage: demo-server [--port N] [--script PATH] [--signkey KEY] [--user NAME] [--password PASS]\n"
               "                   [--user-id ID] [--rate BYTES_PER_SECOND] RELEASE_DIR\n"
               "Serves RELEASE_DIR on 127.0.0.1 (port 0, the default, takes any free port).\n";
}

}  // namespace

int main(int argc, char** argv) {
  demo::ServerOptions options;
  int port = 0;
  // The value lambda takes the next argument and exits with status 2 when none is left.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    try {
      // stoi and stoull throw on text that is not a number; the catch below reports it and exits
      // with 2.
      if (arg == "--port") port = std::stoi(value());
      else if (arg == "--script") options.script = value();
      else if (arg == "--signkey") options.signkey = value();
      else if (arg == "--user") options.account.username = value();
      else if (arg == "--password") options.account.password = value();
      else if (arg == "--user-id") options.account.userId = value();
      else if (arg == "--rate") options.rate = std::stoull(value());
      else if (arg == "-h" || arg == "--help") return usage(), 0;
      else if (!arg.empty() && arg[0] != '-' && options.release.empty()) options.release = arg;
      else return usage(), 2;
    } catch (const std::exception&) {
      std::cerr << "demo-server: bad value for " << arg << "\n";
      return 2;
    }
  }
  if (options.release.empty() || port < 0 || port > 65535) return usage(), 2;
  if (!std::filesystem::is_directory(options.release)) {
    std::cerr << "demo-server: no release folder at " << options.release << "\n";
    return 1;
  }

  // Signals are taken by one thread that stops the server cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // The mask is set before any other thread exists, so threads created later inherit it and SIGINT
  // and SIGTERM reach only the sigwait below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  demo::DemoServer server(options);
  server.log = [](const std::string& line) { std::cout << line << std::endl; };
  const int bound = server.bind(port);
  if (bound < 0) {
    std::cerr << "demo-server: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::error_code ec;
  const auto resolved = std::filesystem::canonical(options.release, ec);
  std::string shown = std::filesystem::absolute(options.release).string();
  // When the release path is, or passes through, a link, the folder it resolves to is shown after
  // "->".
  if (!ec && resolved != std::filesystem::absolute(options.release)) shown += " -> " + resolved.string();
  std::cout << "Demo server listening on http://127.0.0.1:" << bound << "\n"
            << "  requests: http://127.0.0.1:" << bound << options.script << "\n"
            << "  release:  " << shown << " (build "
            << demo::releaseBuild(options.release) << ")\n"
            << "  account:  user \"" << options.account.username << "\", password \"" << options.account.password
            << "\" (user_id " << options.account.userId << ")" << std::endl;

  // Waits for the first SIGINT or SIGTERM and stops the server, which makes listen return.
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
  });
  const bool ok = server.listen();
  // listen() also ends when the port fails; wake the waiter in that case.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  // Exits with 1 when listening failed or a stop came before listening began.
  return ok ? 0 : 1;
}
