#pragma once
// The demonstration web server: the launcher's "loginUser" and "checkUpdates"
// tasks and its file downloads, served from one release folder on 127.0.0.1.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace demo {

namespace fs = std::filesystem;

struct Account {
  std::string userId = "1001";
  std::string username = "demo";
  std::string password = "sorvel";
};

struct ServerOptions {
  // Looked at anew on every request, so that a link to it can be repointed.
  fs::path release;
  std::string script = "/server.php";
  std::string signkey = "KoLvu.1748";
  Account account;
  // Bytes per second for each download; 0 sends as fast as it can.
  std::uint64_t rate = 0;
};

// One file of a release: its path relative to the release folder with "/"
// between the parts, its MD5 digest and its size.
struct ReleaseFile {
  std::string path;
  std::string md5;
  std::uintmax_t size = 0;
};

// The release's files in path order; build.txt at its top is the release's
// build, not one of its files. Links are left out.
std::vector<ReleaseFile> listRelease(const fs::path& release);
// The text of build.txt without surrounding white space; empty when missing.
std::string releaseBuild(const fs::path& release);

class DemoServer {
 public:
  explicit DemoServer(ServerOptions options);
  ~DemoServer();
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  // Binds to 127.0.0.1 on `port` (0: any free port); returns the port, or -1.
  int bind(int port);
  // Serves until stop(); false when it could not. stop() may come from any
  // thread at any time, also before listen() has begun.
  bool listen();
  void stop();

  // Receives one line for each request handled.
  std::function<void(const std::string&)> log;

 private:
  void say(const std::string& line) const;
  struct Handlers;
  ServerOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listening_{false};
  std::atomic<bool> done_{false};
  mutable std::mutex logMutex_;
};

}  // namespace demo
