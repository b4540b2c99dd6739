#pragma once
// An update run in-process: a launcher folder, tool stand-ins, a local release
// server, and the real update window driven offscreen.
#include <httplib.h>

#include <QApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "platform/Errors.h"
#include "platform/Md5.h"
#include "server/User.h"
#include "support/Support.h"
#include "updater/UpdaterWindow.h"
#include "util/AppUtils.h"

namespace updtest {

namespace fs = std::filesystem;

// A gate a server thread can wait at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A bare TCP server: each connection's request head goes to handle(), which
// writes what it likes (or nothing) before the connection is closed.
class RawServer {
 public:
  explicit RawServer(std::function<void(int fd, const std::string& head)> handle) : handle_(std::move(handle)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~RawServer() {
    stopListening();
    thread_.join();
  }
  int port() const { return port_; }
  // Later connections are refused.
  void stopListening() {
    if (!stopped_.exchange(true)) ::shutdown(fd_, SHUT_RDWR), ::close(fd_);
  }
  static void send(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // The path of a request head's request line.
  static std::string pathOf(const std::string& head) {
    auto a = head.find(' ');
    auto b = head.find(' ', a + 1);
    return a == std::string::npos || b == std::string::npos ? "" : head.substr(a + 1, b - a - 1);
  }

 private:
  void loop() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      handle_(c, head);
      ::close(c);
    }
  }
  std::function<void(int, const std::string&)> handle_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

// One file of a release: its name in the list, what the server sends, and
// what the list announces.
struct ReleaseFile {
  std::string name;
  std::string content;
  std::string hash{};  // defaults to the content's digest
  std::string size{};  // defaults to the content's length
};

inline std::string fileListXml(const std::string& build, const std::vector<ReleaseFile>& files) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<release>\n  <build>" + build + "</build>\n  <files>\n";
  for (const auto& f : files) {
    xml += "    <file><name>" + f.name + "</name><hash>" + (f.hash.empty() ? plat::md5Hex(f.content) : f.hash) +
           "</hash><size>" + (f.size.empty() ? std::to_string(f.content.size()) : f.size) + "</size></file>\n";
  }
  return xml + "  </files>\n</release>\n";
}

// The test's update run. Configure, then run(); afterwards read what happened.
class UpdateRun {
 public:
  test::TempDir tmp;
  test::LauncherFolder folder{tmp.path() / "launcher"};
  test::Tools tools{tmp.path() / "tools"};
  test::LogCapture log;
  test::DialogDriver dialogs;
  std::unique_ptr<app::App> app = test::makeApp(folder);

  std::string build = "2";
  std::vector<ReleaseFile> files;
  // When set, the answer to "checkUpdates" instead of the list of `files`.
  std::optional<std::string> listAnswer;
  // Runs first for every request to a file; true when it answered.
  std::function<bool(const httplib::Request&, httplib::Response&)> hook;
  // Called on the main thread whenever the event loop is idle during the run.
  std::function<void(UpdaterWindow&)> watch;
  bool windowShown = false;

  explicit UpdateRun(bool online = true, bool mainProgram = true) {
    tools.stub("ping", "", online ? 0 : 1);
    tools.stub("sw_vers", "ProductName:\tMac OS X\nProductVersion:\t10.15.7\nBuildVersion:\t19H2\n");
    tools.stub("ioreg", "    \"IOPlatformSerialNumber\" = \"C02XYZ\"\n");
    tools.stub("open");
    tools.stub("java", "java version \"1.8.0_161\"\n", 0, test::Tools::Stream::err);
    if (mainProgram) folder.makeMainProgram();
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    serverThread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() before the server listens would be lost.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    folder.writeStartXml(host());
  }
  ~UpdateRun() {
    release.open();
    // The launcher ends with its process and never deletes its windows; left
    // here, they would hold off the next run's quit and answer its lookups.
    // The quit first, so that their workers stop rather than wait for a
    // dialog a timed-out run never shows.
    try {
      plat::quit();
    } catch (const plat::QuitSignal&) {
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* u = qobject_cast<UpdaterWindow*>(w)) delete u;
    }
    // What the run left queued is dropped under its quit, not run in the next.
    QCoreApplication::sendPostedEvents();
    server_.stop();
    serverThread_.join();
  }
  std::string host() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Points start.xml at another server.
  void useHost(const std::string& h) { folder.writeStartXml(h); }

  fs::path root() const { return folder.root(); }
  fs::path updates() const { return folder.root() / "_updates"; }
  // Opens any gate a test hook waits at (also done at the end).
  Gate release;

  // Decoded paths of the file requests, in order.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  int requestsFor(const std::string& path) const {
    int n = 0;
    for (const auto& r : requests()) n += r == path;
    return n;
  }
  // The time between one request for path and the next, as the server saw
  // them arrive.
  std::vector<std::chrono::milliseconds> gapsBetween(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::chrono::milliseconds> gaps;
    std::optional<std::chrono::steady_clock::time_point> last;
    for (size_t i = 0; i < requests_.size(); ++i) {
      if (requests_[i] != path) continue;
      if (last) gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(arrivals_[i] - *last));
      last = arrivals_[i];
    }
    return gaps;
  }
  std::vector<std::string> listQueries() const {
    std::lock_guard<std::mutex> lock(mu_);
    return listQueries_;
  }
  bool mainProgramOpened() const { return !tools.calls("open").empty(); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : dialogs.seen()) out.push_back(d.text);
    return out;
  }

  // Runs the update road as the start window's dispatch reaches it: the
  // configuration, a stored user, the run mode, then App.LaunchUpdater.
  // Returns true when the launcher quit.
  bool run(int timeoutMs = 30000) {
    QTimer idle;
    QObject::connect(&idle, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* u = qobject_cast<UpdaterWindow*>(w)) {
          windowShown = windowShown || u->isVisible();
          if (watch && u->isOpen()) watch(*u);
        }
      }
    });
    idle.start(0);
    return test::runLoop(*app, [] {
      auto config = std::make_shared<AppConfig>();
      config->loadConfig();
      App().config = config;
      auto user = std::make_shared<User>();
      user->userData = std::map<std::string, std::string>{{"user_id", "7"}, {"username", "mario"}};
      App().user = user;
      if (!AppUtils::getMainProgramFile()) App().updateMode = "install";
      App().LaunchUpdater();
    }, timeoutMs);
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/server.php") {
      {
        std::lock_guard<std::mutex> lock(mu_);
        listQueries_.push_back(req.get_param_value("p"));
      }
      res.set_content(listAnswer ? *listAnswer : fileListXml(build, files), "text/xml");
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req.path);
      arrivals_.push_back(std::chrono::steady_clock::now());
    }
    if (hook && hook(req, res)) return;
    for (const auto& f : files) {
      if ("/" + f.name == req.path) {
        res.set_content(f.content, "application/octet-stream");
        return;
      }
    }
    res.status = 404;
    res.set_content("<html>not here</html>", "text/html");
  }

  httplib::Server server_;
  std::thread serverThread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;  // of requests_
  std::vector<std::string> listQueries_;
};

inline UpdaterWindow* findWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* u = qobject_cast<UpdaterWindow*>(w)) return u;
  }
  return nullptr;
}

inline std::string text(const QLabel* l) { return l->text().toStdString(); }

}  // namespace updtest
