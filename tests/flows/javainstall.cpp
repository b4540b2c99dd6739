// The Java installer window against a local server and tool stand-ins, and
// the three ways the Java check goes on from it.
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "java/JavaChecker.h"
#include "java/JavaInstallWindow.h"
#include "platform/Errors.h"
#include "platform/Shell.h"
#include "support/Support.h"

namespace {

namespace fs = std::filesystem;

const std::string kPackage = "/Volumes/JDK 8 Update 161/JDK 8 Update 161.pkg";
const std::string kInstallerScript =
    "do shell script \"sudo installer -verbose -package \\\"" + kPackage +
    "\\\" -target /\" with administrator privileges";
const std::vector<std::string> kDetach = {"detach", "/Volumes/JDK 8 Update 161/"};

// Serves the installer image at /java/jre.dmg. With `hold`, the body stops
// halfway until release().
class ImageServer {
 public:
  int status = 200;
  std::string body = std::string(64 * 1024, 'J');
  bool hold = false;

  ImageServer() {
    srv_.Get("/java/jre.dmg", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!hold) {
        res.set_content(body, "application/octet-stream");
        return;
      }
      res.set_content_provider(body.size(), "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 const size_t half = body.size() / 2;
                                 if (offset >= half) {
                                   std::unique_lock<std::mutex> lock(mu_);
                                   cv_.wait(lock, [this] { return released_; });
                                 }
                                 const size_t end = offset < half ? half : body.size();
                                 return sink.write(body.data() + offset, std::min(length, end - offset));
                               });
    });
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
  }
  ~ImageServer() {
    release();
    srv_.stop();
    thread_.join();
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  std::string host() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server srv_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

class JavaInstaller : public ::testing::Test {
 protected:
  // A launcher folder whose path holds blanks and a character the shell would
  // expand.
  void SetUp() override {
    folder.writeStartXml(server.host());
    app = test::makeApp(folder);
    auto config = std::make_shared<AppConfig>();
    config->loadConfig();
    App().config = config;
    // hdiutil keeps a copy of the image it is asked to attach.
    tools.script("hdiutil", "[ \"$1\" = attach ] && cp \"$2\" \"" + attached().string() + "\"\nexit 0");
    tools.stub("pkgutil", "Package \"JDK 8 Update 161.pkg\":\n   Status: signed by a certificate trusted by macOS\n");
    tools.stub("osascript", "installer: Package name is JDK 8 Update 161\ninstaller: The install was successful.\n");
  }

  fs::path image() const { return folder.root() / "_updates" / JavaInstallWindow::kImageName; }
  fs::path attached() const { return tmp.path() / "attached.dmg"; }

  // Shows the window modally; `step` runs from its event loop until it
  // returns true. A window still open after 20 s is closed and fails the test.
  void run(JavaInstallWindow& w, std::function<bool()> step = nullptr) {
    bool done = !step;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      if (!done) done = step();
    });
    ticks.start(5);
    bool stuck = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      stuck = true;
      w.close();
    });
    watchdog.start(20000);
    w.ShowModal();
    EXPECT_FALSE(stuck) << "the window did not close by itself";
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isOpen());
  }

  // Until the download is halfway: the bar shows 50.
  static bool halfway(JavaInstallWindow& w) { return w.ProgressBar1()->isVisible() && w.ProgressBar1()->value() == 50; }

  std::string status(const JavaInstallWindow& w) const { return w.lblStatus()->text().toStdString(); }

  test::TempDir tmp;
  ImageServer server;
  test::Tools tools{tmp.path() / "bin"};
  test::LauncherFolder folder{tmp.path() / "Sorvel Launcher $HOME"};
  std::unique_ptr<app::App> app;
};

TEST_F(JavaInstaller, DownloadsMountsChecksAndInstalls) {
  // An image left by an earlier attempt, hard-linked so that we can tell
  // deleting it from overwriting it.
  test::writeFile(image(), "old image");
  fs::create_hard_link(image(), tmp.path() / "old-link");
  server.hold = true;

  JavaInstallWindow w;
  bool sawDownload = false;
  run(w, [&] {
    if (!halfway(w)) return false;
    sawDownload = true;
    EXPECT_EQ(status(w), "Download dell'installer di JAVA (jdk-8u161-macosx-x64.dmg)");
    EXPECT_FALSE(w.cInstallProgress()->isVisible());
    // Only the detach of a left volume has run so far.
    EXPECT_EQ(tools.calls("hdiutil"), std::vector<std::vector<std::string>>{kDetach});
    EXPECT_EQ(test::readFile(tmp.path() / "old-link"), "old image");
    server.release();
    return true;
  });

  EXPECT_TRUE(sawDownload);
  EXPECT_TRUE(w.isInstalled);
  EXPECT_FALSE(w.cancel);
  EXPECT_EQ(status(w), "Installazione completata");
  // The image path reached hdiutil as one argument, blanks and all.
  auto hdiutil = tools.calls("hdiutil");
  ASSERT_EQ(hdiutil.size(), 3u);
  EXPECT_EQ(hdiutil[1], (std::vector<std::string>{"attach", image().string()}));
  EXPECT_EQ(hdiutil[2], kDetach);
  EXPECT_EQ(test::readFile(attached()), server.body);
  EXPECT_EQ(tools.calls("pkgutil"), (std::vector<std::vector<std::string>>{{"--check-signature", kPackage}}));
  EXPECT_EQ(tools.calls("osascript"), (std::vector<std::vector<std::string>>{{"-e", kInstallerScript}}));
  EXPECT_FALSE(fs::exists(image()));
}

TEST_F(JavaInstaller, AnyErrorInTheInstallerOutputFails) {
  struct Case {
    std::string output;
    bool installed;
  };
  const Case cases[] = {
      {"installer: The install was successful.\n", true},
      {"installer: Error - the package is damaged.\n", false},
      {"INSTALLER: ERROR\n", false},
      {"installer: 0 errors found\ninstaller: The install was successful.\n", false},
  };
  for (const Case& c : cases) {
    tools.stub("osascript", c.output);
    JavaInstallWindow w;
    run(w);
    EXPECT_EQ(w.isInstalled, c.installed) << c.output;
    EXPECT_FALSE(w.cancel);
    EXPECT_EQ(status(w), c.installed ? "Installazione completata" : "Errore durante l'installazione di JAVA");
    EXPECT_EQ(tools.calls("hdiutil").back(), kDetach) << "the volume is detached whatever the outcome";
    EXPECT_FALSE(fs::exists(image()));
  }
}

// Nothing downloaded runs with administrator rights unless it is a real
// answer and its package's signature holds.
TEST_F(JavaInstaller, UncheckedDownloadsNeverReachTheInstaller) {
  struct Case {
    const char* name;
    int status;
    int pkgutilCode;
    bool mounted;
  };
  const Case cases[] = {
      {"signature check fails", 200, 1, true},
      {"not found", 404, 0, false},
      {"server error", 500, 0, false},
  };
  for (const Case& c : cases) {
    test::Tools caseTools(tmp.path() / c.name);
    caseTools.script("hdiutil", "exit 0");
    caseTools.stub("pkgutil", "   Status: no signature\n", c.pkgutilCode);
    caseTools.stub("osascript", "installer: The install was successful.\n");
    server.status = c.status;
    JavaInstallWindow w;
    run(w);
    EXPECT_FALSE(w.isInstalled) << c.name;
    EXPECT_EQ(status(w), "Errore durante l'installazione di JAVA") << c.name;
    EXPECT_TRUE(caseTools.calls("osascript").empty()) << c.name;
    auto hdiutil = caseTools.calls("hdiutil");
    if (c.mounted) {
      EXPECT_EQ(hdiutil.size(), 3u) << c.name;
      EXPECT_EQ(hdiutil.back(), kDetach) << c.name;
    } else {
      EXPECT_EQ(hdiutil, std::vector<std::vector<std::string>>{kDetach}) << c.name << ": only the first detach";
      EXPECT_TRUE(caseTools.calls("pkgutil").empty()) << c.name;
    }
    EXPECT_FALSE(fs::exists(image())) << c.name;
  }
}

TEST_F(JavaInstaller, AFailedConnectionEndsAsFailed) {
  // A port that was just free: nothing listens there.
  int port = 0;
  {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    close(fd);
  }
  folder.writeStartXml("http://127.0.0.1:" + std::to_string(port));
  App().config->loadConfig();
  JavaInstallWindow w;
  run(w);
  EXPECT_FALSE(w.isInstalled);
  EXPECT_FALSE(w.cancel);
  EXPECT_EQ(status(w), "Errore durante l'installazione di JAVA");
  EXPECT_EQ(tools.calls("hdiutil"), std::vector<std::vector<std::string>>{kDetach});
  EXPECT_FALSE(fs::exists(image()));
}

TEST_F(JavaInstaller, CancelStopsTheBar) {
  server.hold = true;
  JavaInstallWindow w;
  run(w, [&] {
    if (!halfway(w)) return false;
    w.PushButton1()->click();
    return true;
  });
  EXPECT_TRUE(w.cancel);
  EXPECT_FALSE(w.isInstalled);
  w.Downloader_ReceiveProgress(90, 100);  // a late progress event
  EXPECT_EQ(w.ProgressBar1()->value(), 50);
  EXPECT_TRUE(tools.calls("osascript").empty());
}

TEST_F(JavaInstaller, CloseBoxSetsNeitherField) {
  server.hold = true;
  JavaInstallWindow w;
  run(w, [&] {
    if (!halfway(w)) return false;
    w.close();
    return true;
  });
  EXPECT_FALSE(w.cancel);
  EXPECT_FALSE(w.isInstalled);
  EXPECT_TRUE(tools.calls("osascript").empty());
}

// The Linux stand-ins of tools/macos act the whole installation out.
TEST_F(JavaInstaller, WorksWithTheToolStandIns) {
  const fs::path volumes = tmp.path() / "Volumes";
  setenv("VOLUMES_DIR", volumes.c_str(), 1);
  const std::string standIns = std::string(SOURCE_ROOT) + "/tools/macos";
  test::Tools real(standIns);  // puts the stand-ins first on PATH
  const fs::path content = tmp.path() / "content";
  test::writeFile(content / "JDK 8 Update 161.pkg",
                  "Package: JDK 8 Update 161\nSignature: Developer ID Installer: Oracle America, Inc.\n");
  const fs::path made = tmp.path() / "made.dmg";
  ASSERT_EQ(plat::runShell("hdiutil create -volname 'JDK 8 Update 161' -srcfolder " + plat::shellQuote(content.string()) +
                           " " + plat::shellQuote(made.string()))
                .exitCode,
            0);
  server.body = test::readFile(made);
  // A volume of the same name left mounted by an earlier attempt.
  test::writeFile(volumes / "JDK 8 Update 161" / "stale", "");

  JavaInstallWindow w;
  run(w);
  unsetenv("VOLUMES_DIR");
  EXPECT_TRUE(w.isInstalled);
  EXPECT_EQ(status(w), "Installazione completata");
  EXPECT_FALSE(fs::exists(volumes / "JDK 8 Update 161"));
  EXPECT_FALSE(fs::exists(image()));
}

// CheckJava after the question: how each end of the installer window goes on.
class JavaCheckOutcome : public JavaInstaller {
 protected:
  void SetUp() override {
    JavaInstaller::SetUp();
    tools.stub("java", "java version \"1.7.0_80\"\n");
    dialogs.answer({"Si"});
  }
  // Runs `act` on the installer window once its download is halfway.
  void whenDownloading(std::function<void(JavaInstallWindow&)> act) {
    server.hold = true;
    QObject::connect(&poll, &QTimer::timeout, [this, act] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* w = qobject_cast<JavaInstallWindow*>(top);
        if (w && w->isVisible() && halfway(*w)) {
          poll.stop();
          act(*w);
        }
      }
    });
    poll.start(5);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& d : dialogs.seen()) out.push_back(d.text);
    return out;
  }

  test::DialogDriver dialogs;
  QTimer poll;
};

TEST_F(JavaCheckOutcome, InstalledGoesOnWithoutAskingJavaAgain) {
  JavaChecker().CheckJava();
  EXPECT_FALSE(plat::quitting()) << "the caller goes on to the update window";
  EXPECT_EQ(texts(), std::vector<std::string>{"Supporto di Java non trovato"});
  EXPECT_EQ(tools.calls("java").size(), 1u);
  EXPECT_EQ(tools.calls("osascript").size(), 1u);
}

TEST_F(JavaCheckOutcome, CancelQuitsWithoutAMessage) {
  whenDownloading([](JavaInstallWindow& w) { w.PushButton1()->click(); });
  EXPECT_THROW(JavaChecker().CheckJava(), plat::QuitSignal);
  EXPECT_EQ(texts(), std::vector<std::string>{"Supporto di Java non trovato"});
}

TEST_F(JavaCheckOutcome, CloseBoxShowsTheErrorAndQuits) {
  whenDownloading([](JavaInstallWindow& w) { w.close(); });
  EXPECT_THROW(JavaChecker().CheckJava(), plat::QuitSignal);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Supporto di Java non trovato", "Errore durante l'installazione  di Java"}));
}

}  // namespace
