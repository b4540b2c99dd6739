// The Java installer window against a local server and tool stand-ins, and
// the three ways the Java check goes on from it.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "java/JavaChecker.h"
#include "java/JavaInstallWindow.h"
#include "platform/Application.h"
#include "platform/Errors.h"
#include "platform/Shell.h"
#include "server/User.h"
#include "support/Support.h"

namespace {

namespace fs = std::filesystem;

// The script osascript receives to install a package.
std::string installerScript(const std::string& package) {
  return "do shell script \"sudo installer -verbose -package \\\"" + package +
         "\\\" -target /\" with administrator privileges";
}
// The detach of a volume an earlier attempt left mounted.
const std::vector<std::string> kDetach = {"detach", "/Volumes/JDK 8 Update 161/"};

// Serves the installer image at /java/jre.dmg, and a file list of build 5 to
// a "checkUpdates" request. With `hold`, the body stops halfway until
// release().
class ImageServer {
 public:
  int status = 200;
  std::string body = std::string(64 * 1024, 'J');
  bool hold = false;

  ImageServer() {
    srv_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard<std::mutex> lock(mu_);
      paths_.push_back(req.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    srv_.Get("/server.php", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<list><build>5</build><files/></list>", "text/xml");
    });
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
    // A stop() before the server listens would be lost.
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  // The paths requested so far.
  std::vector<std::string> paths() {
    std::lock_guard<std::mutex> lock(mu_);
    return paths_;
  }

 private:
  std::vector<std::string> paths_;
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
    tools.script("hdiutil", hdiutil());
    tools.stub("pkgutil", "Package \"JDK 8 Update 161.pkg\":\n   Status: signed by a certificate trusted by macOS\n");
    tools.stub("osascript", "installer: Package name is JDK 8 Update 161\ninstaller: The install was successful.\n");
  }

  fs::path image() const { return folder.root() / "_updates" / JavaInstallWindow::kImageName; }
  fs::path attached() const { return tmp.path() / "attached.dmg"; }
  // Where the stand-in mounts the image's volume, and its package.
  fs::path volume() const { return tmp.path() / "Volumes/JDK 8 Update 161"; }
  std::string package() const { return (volume() / "JDK 8 Update 161.pkg").string(); }
  std::vector<std::string> detachOfTheVolume() const { return {"detach", volume().string() + "/"}; }

  // An hdiutil whose attach keeps a copy of the image, mounts a volume that
  // holds one package, says so as hdiutil does and exits with attachCode.
  std::string hdiutil(int attachCode = 0) const {
    const std::string v = plat::shellQuote(volume().string());
    return "[ \"$1\" = attach ] || exit 0\ncp \"$3\" " + plat::shellQuote(attached().string()) + "\nmkdir -p " + v +
           " && touch " + plat::shellQuote(package()) +
           "\nprintf '/dev/disk2          \\tGUID_partition_scheme          \\t\\n/dev/disk2s1        "
           "\\tApple_HFS                      \\t%s\\n' " + v + "\nexit " + std::to_string(attachCode);
  }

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
    test::ShownWindows shown;
    w.ShowModal();
    EXPECT_FALSE(stuck) << "the window did not close by itself";
    EXPECT_TRUE(shown.shownModal("JavaInstallWindow")) << "the window was not on screen, modal";
  }

  // Until the download is halfway: the bar shows 50.
  static bool halfway(JavaInstallWindow& w) { return w.ProgressBar1()->isVisible() && w.ProgressBar1()->value() == 50; }

  std::string status(const JavaInstallWindow& w) const { return w.lblStatus()->text().toStdString(); }

  struct Screen {
    std::string status;
    bool bar;
    bool wheel;
    QPoint wheelAt;
    bool operator==(const Screen&) const = default;
    friend void PrintTo(const Screen& s, std::ostream* os) {
      *os << "{" << s.status << ", bar " << s.bar << ", wheel " << s.wheel << " at " << s.wheelAt.x() << ","
          << s.wheelAt.y() << "}";
    }
  };
  Screen screen(const JavaInstallWindow& w) const {
    return {status(w), w.ProgressBar1()->isVisible(), w.cInstallProgress()->isVisible(), w.cInstallProgress()->pos()};
  }

  // A stand-in's first lines that make it wait until goOn(name).
  std::string pause(const std::string& name) const {
    const std::string flag = (tmp.path() / name).string();
    return "touch '" + flag + ".waiting'\nwhile [ ! -e '" + flag + ".go' ]; do sleep 0.01; done\nrm -f '" + flag +
           ".go'\n";
  }
  bool paused(const std::string& name) const { return fs::exists(tmp.path() / (name + ".waiting")); }
  void goOn(const std::string& name) const {
    fs::remove(tmp.path() / (name + ".waiting"));
    test::writeFile(tmp.path() / (name + ".go"), "");
  }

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
  // hdiutil and osascript wait at each call until the test lets them go on.
  tools.script("hdiutil", pause("hdiutil") + hdiutil());
  tools.script("osascript", pause("osascript") + "echo 'installer: The install was successful.'");

  JavaInstallWindow w;
  // hdiutil runs synchronously: the window's thread waits in it, so its
  // controls hold still while this thread reads them.
  std::vector<Screen> duringHdiutil;
  std::atomic<bool> over{false};
  std::thread pauser([&] {
    while (!over) {
      if (!paused("hdiutil")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      duringHdiutil.push_back(screen(w));
      goOn("hdiutil");
    }
  });
  std::vector<Screen> steps;
  run(w, [&] {
    if (steps.empty() && halfway(w)) {
      steps.push_back(screen(w));
      // Only the detach of a left volume has run so far.
      EXPECT_EQ(tools.calls("hdiutil"), std::vector<std::vector<std::string>>{kDetach});
      EXPECT_EQ(test::readFile(tmp.path() / "old-link"), "old image");
      server.release();
    } else if (steps.size() == 1 && status(w) != steps[0].status) {
      steps.push_back(screen(w));  // the pause before mounting
    } else if (steps.size() == 2 && paused("osascript")) {
      steps.push_back(screen(w));
      goOn("osascript");
      return true;
    }
    return false;
  });
  over = true;
  pauser.join();

  const Screen opening{"Status", false, false, {20, 101}};
  const Screen downloading{"Download dell'installer di JAVA (jdk-8u161-macosx-x64.dmg)", true, false, {20, 101}};
  const Screen downloaded{"Installazione di JAVA", false, false, {20, 101}};
  const Screen mounting{"Montaggio disco ...", false, true, {80, 75}};
  const Screen installing{"Installazione pacchetto. Questa operazione potrebbe richiedere del tempo. Attendere ...",
                          false, true, {80, 75}};
  const Screen cleaning{"Pulizia \xE2\x80\xA6", false, false, {80, 75}};
  EXPECT_EQ(steps, (std::vector<Screen>{downloading, downloaded, installing}));
  EXPECT_EQ(duringHdiutil, (std::vector<Screen>{opening, mounting, cleaning}));

  EXPECT_TRUE(w.isInstalled);
  EXPECT_FALSE(w.cancel);
  EXPECT_EQ(status(w), "Installazione completata");
  // The image path reached hdiutil as one argument, blanks and all.
  auto hdiutil = tools.calls("hdiutil");
  ASSERT_EQ(hdiutil.size(), 3u);
  EXPECT_EQ(hdiutil[1], (std::vector<std::string>{"attach", "-nobrowse", image().string()}));
  EXPECT_EQ(hdiutil[2], detachOfTheVolume());
  EXPECT_EQ(test::readFile(attached()), server.body);
  EXPECT_EQ(tools.calls("pkgutil"), (std::vector<std::vector<std::string>>{{"--check-signature", package()}}));
  EXPECT_EQ(tools.calls("osascript"), (std::vector<std::vector<std::string>>{{"-e", installerScript(package())}}));
  EXPECT_FALSE(fs::exists(image()));
}

TEST_F(JavaInstaller, LayoutKeepsTheLabelAndBarStretchedAndTheButtonInItsCorner) {
  JavaInstallWindow w;
  EXPECT_EQ(w.windowTitle().toStdString(), "Installazione Java");
  EXPECT_EQ(w.size(), QSize(600, 146));
  EXPECT_EQ(w.PushButton1()->text().toStdString(), "Anulla");
  EXPECT_FALSE(w.PushButton1()->isDefault());
  auto* logo = qobject_cast<QLabel*>(w.Canvas1());
  ASSERT_NE(logo, nullptr);
  EXPECT_FALSE(logo->pixmap().isNull()) << "the Java logo";
  // At 600 x 146, then at 800 x 300.
  test::expectPlaces(w,
                     {
                         {w.lblStatus(), {80, 20, 500, 43}, {80, 20, 700, 43}},
                         {w.ProgressBar1(), {20, 75, 560, 20}, {20, 75, 760, 20}},
                         {w.cInstallProgress(), {20, 101, 25, 25}, {20, 101, 25, 25}},
                         {w.Canvas1(), {20, 20, 48, 48}, {20, 20, 48, 48}},
                         {w.PushButton1(), {500, 106, 80, 20}, {700, 260, 80, 20}},
                     },
                     {800, 300});
}

TEST_F(JavaInstaller, AnyErrorInTheInstallerOutputFails) {
  using Stream = test::Tools::Stream;
  struct Case {
    std::string output;
    Stream to;
    int code;
    bool installed;
  };
  const Case cases[] = {
      {"installer: The install was successful.\n", Stream::out, 0, true},
      {"installer: Error - the package is damaged.\n", Stream::out, 0, false},
      {"INSTALLER: ERROR\n", Stream::out, 0, false},
      {"installer: 0 errors found\ninstaller: The install was successful.\n", Stream::out, 0, false},
      // The administrator prompt cancelled: osascript reports it on its error stream.
      {"0:110: execution error: User canceled. (-128)\n", Stream::err, 1, false},
  };
  for (const Case& c : cases) {
    tools.stub("osascript", c.output, c.code, c.to);
    JavaInstallWindow w;
    run(w);
    EXPECT_EQ(w.isInstalled, c.installed) << c.output;
    EXPECT_FALSE(w.cancel);
    EXPECT_EQ(status(w), c.installed ? "Installazione completata" : "Errore durante l'installazione di JAVA");
    EXPECT_EQ(tools.calls("hdiutil").back(), detachOfTheVolume()) << "the volume is detached whatever the outcome";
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
    int attachCode = 0;
  };
  const Case cases[] = {
      {"signature check fails", 200, 1, true},
      {"not found", 404, 0, false},
      {"server error", 500, 0, false},
      // What it says it mounted is detached all the same.
      {"attach fails after naming its mount point", 200, 0, true, 1},
  };
  for (const Case& c : cases) {
    test::Tools caseTools(tmp.path() / c.name);
    caseTools.script("hdiutil", hdiutil(c.attachCode));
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
      EXPECT_EQ(hdiutil.back(), detachOfTheVolume()) << c.name;
      EXPECT_EQ(caseTools.calls("pkgutil").size(), c.attachCode ? 0u : 1u) << c.name;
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

// The cancel button and the Escape key end the window with `cancel` set, the
// close box without; after a cancel no late progress event moves the bar.
// (That nothing is installed afterwards is the Java check's quit.)
struct EndCase {
  const char* name;
  bool downloaded;  // false: halfway through the download
  const char* how;  // "button", "escape" or "closebox"
  bool cancel;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class JavaInstallerEnd : public JavaInstaller, public ::testing::WithParamInterface<EndCase> {};

TEST_P(JavaInstallerEnd, OnlyTheCancelButtonSetsCancel) {
  const EndCase& c = GetParam();
  server.hold = !c.downloaded;
  JavaInstallWindow w;
  int barWhenEnded = -1;
  run(w, [&] {
    if (c.downloaded ? status(w) != "Installazione di JAVA" : !halfway(w)) return false;
    barWhenEnded = w.ProgressBar1()->value();
    const std::string how = c.how;
    if (how == "button") {
      w.PushButton1()->click();
    } else if (how == "escape") {
      QTest::keyClick(&w, Qt::Key_Escape);
    } else {
      w.close();
    }
    return true;
  });
  EXPECT_EQ(w.cancel, c.cancel);
  EXPECT_FALSE(w.isInstalled);
  if (c.cancel) {
    w.Downloader_ReceiveProgress(90, 100);  // a late progress event
    EXPECT_EQ(w.ProgressBar1()->value(), barWhenEnded);
  }
  EXPECT_TRUE(tools.calls("osascript").empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, JavaInstallerEnd,
                         ::testing::Values(EndCase{"ButtonWhileDownloading", false, "button", true},
                                           EndCase{"EscapeWhileDownloading", false, "escape", true},
                                           EndCase{"CloseBoxWhileDownloading", false, "closebox", false},
                                           EndCase{"EscapeBeforeMounting", true, "escape", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Images as they come, each installed by the Linux stand-ins of tools/macos:
// whatever its volume and package are called, the package it holds is the
// one checked and installed, and its volume is detached in the end, also
// when the user ends the window while the installer runs.
enum class AtTheImageName { Nothing, Folder, DanglingLink };
enum class Ending {
  Itself,
  // While osascript asks for the administrator's password: nothing reads
  // the volume yet.
  CancelAtThePasswordPrompt,
  CloseBoxAtThePasswordPrompt,
  QuitAtThePasswordPrompt,
  // While the installer reads the package: macOS refuses the detach.
  CancelWhileTheInstallerReads,
};
struct Image {
  const char* name;
  std::string volume;                  // "" : not a disk image at all
  std::vector<std::string> contents;   // files at the volume's top; a ".pkg" is a package
  bool installed;
  AtTheImageName before = AtTheImageName::Nothing;  // what an earlier run left at the image's name
  Ending ending = Ending::Itself;
};
void PrintTo(const Image& i, std::ostream* os) { *os << i.name; }

class JavaImages : public JavaInstaller, public ::testing::WithParamInterface<Image> {};

TEST_P(JavaImages, TheOnePackageOfTheVolumeIsInstalled) {
  const Image& c = GetParam();
  const fs::path volumes = tmp.path() / "Volumes";
  setenv("VOLUMES_DIR", volumes.c_str(), 1);
  if (c.volume.empty()) {
    server.body = "<html>not an image</html>";
  } else {
    std::map<std::string, std::string> files;
    for (const std::string& file : c.contents) {
      files[file] = "Package: " + file + "\nSignature: Developer ID Installer: Java Vendor\n";
    }
    server.body = test::diskImage(c.volume, files, tmp.path() / "made");
  }
  // The stand-ins first on PATH, each call recorded.
  test::Tools seen(tmp.path() / "seen");
  for (const char* tool : {"hdiutil", "pkgutil", "osascript", "installer"}) seen.standIn(tool);
  // Where the user ends the window, osascript or the installer waits until
  // the test lets it go on, then runs as the stand-in; `over` says it ended.
  const char* waiting = nullptr;
  std::string first;
  if (c.ending == Ending::CancelWhileTheInstallerReads) {
    // The package is open (fd 3) from the installer's start to its end.
    waiting = "installer";
    first = "exec 3<\"$3\"\n";
  } else if (c.ending != Ending::Itself) {
    waiting = "osascript";
  }
  if (waiting) {
    seen.script(waiting, first + pause(waiting) + test::standInCommand(waiting) + " \"$@\"\nrc=$?\ntouch " +
                             plat::shellQuote((tmp.path() / "over").string()) + "\nexit $rc");
  }
  // A command the shell would run out of a name runs here.
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp.path());

  fs::create_directories(image().parent_path());
  if (c.before == AtTheImageName::Folder) test::writeFile(image() / "part", "x");
  if (c.before == AtTheImageName::DanglingLink) fs::create_symlink(tmp.path() / "gone.dmg", image());

  test::LogCapture log;
  JavaInstallWindow w;
  bool quit = false;
  try {
    run(w, [&] {
      if (!waiting || !paused(waiting)) return !waiting;
      if (c.ending == Ending::QuitAtThePasswordPrompt) {
        plat::guard([] { plat::quit(); });
      } else if (c.ending == Ending::CloseBoxAtThePasswordPrompt) {
        w.close();
      } else {
        w.PushButton1()->click();
      }
      return true;
    });
  } catch (const plat::QuitSignal&) {
    quit = true;
    test::clearQuit();
  }
  EXPECT_EQ(quit, c.ending == Ending::QuitAtThePasswordPrompt);
  const fs::path mounted = volumes / c.volume;
  if (waiting) {
    EXPECT_FALSE(w.isInstalled);
    EXPECT_EQ(w.cancel, c.ending == Ending::CancelAtThePasswordPrompt || c.ending == Ending::CancelWhileTheInstallerReads);
    EXPECT_EQ(status(w), "Installazione pacchetto. Questa operazione potrebbe richiedere del tempo. Attendere ...");
    if (c.ending == Ending::CancelWhileTheInstallerReads) {
      EXPECT_TRUE(fs::is_directory(mounted)) << "detached under the installer";
      EXPECT_TRUE(log.contains("Errore detach: " + mounted.string() +
                               ": hdiutil: couldn't unmount \"disk4\" - Resource busy"));
    } else {
      EXPECT_FALSE(fs::exists(mounted)) << "still mounted after the window ended";
    }
    // The installer goes on by itself and ends; the volume stays as the
    // window left it.
    goOn(waiting);
    EXPECT_TRUE(test::waitUntil([&] { return fs::exists(tmp.path() / "over"); }));
    EXPECT_EQ(fs::exists(mounted), c.ending == Ending::CancelWhileTheInstallerReads);
    fs::remove_all(volumes);
  }
  fs::current_path(cwd);
  unsetenv("VOLUMES_DIR");
  EXPECT_EQ(w.isInstalled, c.installed);
  if (!waiting) {
    EXPECT_EQ(status(w), c.installed ? "Installazione completata" : "Errore durante l'installazione di JAVA");
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(image())));
  EXPECT_TRUE(!fs::exists(volumes) || fs::is_empty(volumes)) << "a volume stays mounted";
  if (c.ending != Ending::CancelWhileTheInstallerReads) {
    EXPECT_FALSE(log.contains("Errore detach")) << "a detach that went through is said to have failed";
  }
  for (const auto& made : fs::directory_iterator(tmp.path())) {
    EXPECT_EQ(made.path().filename().string().find("pwned"), std::string::npos) << "the shell ran a name";
  }
  const auto calls = seen.calls("hdiutil");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], kDetach);
  if (!c.installed && !waiting) return;
  ASSERT_EQ(calls.size(), 3u);
  const std::string package = (volumes / c.volume / c.contents[0]).string();
  EXPECT_EQ(calls[1], (std::vector<std::string>{"attach", "-nobrowse", image().string()}));
  EXPECT_EQ(calls[2], (std::vector<std::string>{"detach", (volumes / c.volume).string() + "/"}));
  EXPECT_EQ(seen.calls("pkgutil"), (std::vector<std::vector<std::string>>{{"--check-signature", package}}));
  const auto installers = seen.calls("osascript");
  ASSERT_EQ(installers.size(), 1u);
  // A plain name stands in the script as it is; any other has reached the
  // installer whole, or it would have failed.
  if (package.find_first_of("\"'$`\\") == std::string::npos) {
    EXPECT_EQ(installers[0], (std::vector<std::string>{"-e", installerScript(package)}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, JavaImages,
    ::testing::Values(
        Image{"Jdk8Update161", "JDK 8 Update 161", {"JDK 8 Update 161.pkg"}, true},
        Image{"LaterUpdate", "JDK 8 Update 391", {"JDK 8 Update 391.pkg"}, true},
        Image{"OtherVendorsPackageAmongOtherFiles", "Java 8 (LTS)",
              {"Install Java 8.pkg", "Read Me.txt", "Uninstall Java.app/Contents/Info.plist", ".hidden.pkg"}, true},
        Image{"NamesTheShellWouldRead", "Java 8 $(touch pwned-v) `touch pwned-w` 'q' \\ \"x\"",
              {"it's \"$HOME\" $(touch pwned-p) `touch pwned-b` \\.pkg"}, true},
        Image{"FolderLeftAtTheImageName", "JDK 8 Update 161", {"JDK 8 Update 161.pkg"}, true, AtTheImageName::Folder},
        Image{"DanglingLinkLeftAtTheImageName", "JDK 8 Update 161", {"JDK 8 Update 161.pkg"}, true,
              AtTheImageName::DanglingLink},
        // A JRE image of that era holds an application, not a package.
        Image{"NoPackage", "Java 8 Update 161", {"Java 8 Update 161.app/Contents/Info.plist"}, false},
        Image{"TwoPackages", "Java 8", {"JDK 8.pkg", "JRE 8.pkg"}, false},
        Image{"NotADiskImage", "", {}, false},
        Image{"CancelledAtThePasswordPrompt", "JDK 8 Update 391", {"JDK 8 Update 391.pkg"}, false,
              AtTheImageName::Nothing, Ending::CancelAtThePasswordPrompt},
        Image{"ClosedAtThePasswordPrompt", "JDK 8 Update 391", {"JDK 8 Update 391.pkg"}, false,
              AtTheImageName::Nothing, Ending::CloseBoxAtThePasswordPrompt},
        Image{"QuitAtThePasswordPrompt", "JDK 8 Update 391", {"JDK 8 Update 391.pkg"}, false,
              AtTheImageName::Nothing, Ending::QuitAtThePasswordPrompt},
        Image{"CancelledWhileTheInstallerReads", "JDK 8 Update 391", {"JDK 8 Update 391.pkg"}, false,
              AtTheImageName::Nothing, Ending::CancelWhileTheInstallerReads}),
    [](const auto& info) { return std::string(info.param.name); });

// App.LaunchUpdater after the question: only an installation that ended well
// goes on to the update run and its "checkUpdates" request.
class JavaCheckOutcome : public JavaInstaller {
 protected:
  void SetUp() override {
    JavaInstaller::SetUp();
    tools.stub("java", "java version \"1.7.0_80\"\n", 0, test::Tools::Stream::err);
    // What the update run needs, should it start: the served build is
    // installed already, so the run hands over at once.
    tools.stub("ping");
    tools.stub("sw_vers", "ProductVersion:\t10.15.7\n");
    tools.stub("ioreg");
    tools.stub("open");
    folder.makeMainProgram();
    test::writeFile(folder.root() / "_updates/build.txt", "5");
    auto user = std::make_shared<User>();
    user->userData = std::map<std::string, std::string>{{"user_id", "7"}, {"username", "mario"}};
    App().user = user;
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
  int requestsFor(const std::string& path) {
    auto paths = server.paths();
    return static_cast<int>(std::count(paths.begin(), paths.end(), path));
  }

  test::DialogDriver dialogs;
  QTimer poll;
};

struct Outcome {
  const char* name;
  const char* answer;     // to the question
  const char* installer;  // what osascript prints
  const char* act;        // "", "button" or "closebox" while downloading
  bool address;           // net/java_installer is configured
  std::vector<std::string> messages;  // the beginnings of the messages after the question
  int downloads;
  int installerRuns;
  bool updates;  // the update run starts
};
void PrintTo(const Outcome& c, std::ostream* os) { *os << c.name; }

class JavaCheckOutcomes : public JavaCheckOutcome, public ::testing::WithParamInterface<Outcome> {};

TEST_P(JavaCheckOutcomes, OnlyASuccessfulInstallationGoesOn) {
  const Outcome& c = GetParam();
  dialogs.answer({c.answer});
  tools.stub("osascript", c.installer);
  const std::string act = c.act;
  if (act == "button") whenDownloading([](JavaInstallWindow& w) { w.PushButton1()->click(); });
  if (act == "closebox") whenDownloading([](JavaInstallWindow& w) { w.close(); });
  if (!c.address) {
    std::string xml = test::readFile(folder.root() / "start.xml");
    const size_t from = xml.find("<java_installer>");
    xml.erase(from, xml.find("</java_installer>") + std::string("</java_installer>").size() - from);
    test::writeFile(folder.root() / "start.xml", xml);
    App().config->loadConfig();
  }

  ASSERT_TRUE(test::runLoop(*app, [] { App().LaunchUpdater(); }, 30000));
  auto seen = dialogs.seen();
  ASSERT_EQ(seen.size(), c.messages.size() + 1);
  EXPECT_EQ(seen[0].text, "Supporto di Java non trovato");
  for (size_t i = 0; i < c.messages.size(); ++i) {
    EXPECT_EQ(seen[i + 1].text.rfind(c.messages[i], 0), 0u) << seen[i + 1].text;
  }
  EXPECT_EQ(tools.calls("java").size(), 1u) << "the version is read once";
  EXPECT_EQ(requestsFor("/java/jre.dmg"), c.downloads);
  EXPECT_EQ(tools.calls("osascript").size(), static_cast<size_t>(c.installerRuns));
  EXPECT_EQ(requestsFor("/server.php"), c.updates ? 1 : 0);
  EXPECT_EQ(!tools.calls("open").empty(), c.updates);
}

const char* const kInstalled = "installer: The install was successful.\n";

INSTANTIATE_TEST_SUITE_P(
    Ends, JavaCheckOutcomes,
    ::testing::Values(
        Outcome{"Installed", "Si", kInstalled, "", true, {}, 1, 1, true},
        Outcome{"AnsweredNo", "No", kInstalled, "", true, {}, 0, 0, false},
        Outcome{"Cancelled", "Si", kInstalled, "button", true, {}, 1, 0, false},
        Outcome{"ClosedByTheCloseBox", "Si", kInstalled, "closebox", true, {"Errore durante l'installazione  di Java"},
                1, 0, false},
        Outcome{"InstallerFailed", "Si", "installer: Error - the package is damaged.\n", "", true,
                {"Errore durante l'installazione  di Java"}, 1, 1, false},
        Outcome{"NoInstallerAddress", "Si", kInstalled, "", false,
                {"An error occurred. Please notify the author.  Stack: KeyNotFoundException: java_installer\n"}, 0, 0,
                false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
