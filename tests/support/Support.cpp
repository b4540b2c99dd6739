#include "support/Support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/Shell.h"

namespace test {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& content) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

TempDir::TempDir() {
  std::random_device rd;
  const char* base = std::getenv("TMPDIR");
  fs::path root = base && *base ? base : "/tmp";
  for (;;) {
    path_ = root / ("sorvel-test-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

SmallDisk::SmallDisk(const fs::path& dir, size_t bytes) : dir_(dir) {
  fs::create_directories(dir);
  std::string options = "size=" + std::to_string(bytes);
  mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

uint64_t SmallDisk::available() const {
  struct statvfs st {};
  if (::statvfs(dir_.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

void SmallDisk::fill(uint64_t leave) {
  // Named as the Finder's own file, which the launcher never installs.
  const fs::path filler = dir_ / ".DS_Store";
  std::ofstream out(filler, std::ios::binary | std::ios::app);
  const std::string block(4096, 'f');
  while (available() > leave) {
    uint64_t n = std::min<uint64_t>(block.size(), available() - leave);
    if (!out.write(block.data(), static_cast<std::streamsize>(n)) || !out.flush()) break;
  }
}

void SmallDisk::release() {
  std::error_code ec;
  fs::remove(dir_ / ".DS_Store", ec);
}

struct LogCapture::Impl {
  mutable std::mutex mu;
  std::vector<std::string> lines;
};

LogCapture::LogCapture() : d_(std::make_shared<Impl>()) {
  auto d = d_;
  plat::setLogSink([d](const std::string& line) {
    std::lock_guard<std::mutex> lock(d->mu);
    d->lines.push_back(line);
  });
}

LogCapture::~LogCapture() { plat::setLogSink(nullptr); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(d_->mu);
  return d_->lines;
}

bool LogCapture::contains(const std::string& fragment) const {
  for (const auto& l : lines()) {
    if (l.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(d_->mu);
  d_->lines.clear();
}

Tools::Tools(const fs::path& dir) : dir_(dir) {
  fs::create_directories(dir_);
  const char* old = std::getenv("PATH");
  oldPath_ = old ? old : "/usr/bin:/bin";
  setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
}

Tools::~Tools() { setenv("PATH", oldPath_.c_str(), 1); }

void Tools::script(const std::string& name, const std::string& body) {
  fs::path p = dir_ / name;
  // Each argument on its own line, calls separated by a line holding only \x1e.
  std::string rec = "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf '\\036\\n'; } >> \"" +
                    (dir_ / (name + ".calls")).string() + "\"\n";
  writeFile(p, "#!/bin/sh\n" + rec + body + "\n");
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::string standInCommand(const std::string& name) {
  return plat::shellQuote(std::string(SOURCE_ROOT) + "/tools/macos/" + name);
}

void Tools::standIn(const std::string& name) { script(name, "exec " + standInCommand(name) + " \"$@\""); }

void Tools::stub(const std::string& name, const std::string& output, int code, Stream to) {
  fs::path out = dir_ / (name + ".out");
  writeFile(out, output);
  script(name, "cat \"" + out.string() + "\"" + (to == Stream::err ? " >&2" : "") + "\nexit " + std::to_string(code));
}

std::vector<std::vector<std::string>> Tools::calls(const std::string& name) const {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(dir_ / (name + ".calls"));
  std::string line;
  std::vector<std::string> cur;
  while (std::getline(in, line)) {
    if (line == "\x1e") {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(line);
    }
  }
  return out;
}

struct ShownWindows::Impl : QObject {
  std::map<std::string, bool> seen;  // name -> modal when shown
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->isWidgetType()) {
      auto* w = static_cast<QWidget*>(o);
      if (w->isWindow()) {
        bool& modal = seen[w->objectName().toStdString()];
        modal = modal || w->windowModality() == Qt::ApplicationModal;
      }
    }
    return false;
  }
};

ShownWindows::ShownWindows() : d_(std::make_unique<Impl>()) { qApp->installEventFilter(d_.get()); }

ShownWindows::~ShownWindows() { qApp->removeEventFilter(d_.get()); }

bool ShownWindows::shown(const std::string& name) const { return d_->seen.count(name) > 0; }

bool ShownWindows::shownModal(const std::string& name) const {
  auto it = d_->seen.find(name);
  return it != d_->seen.end() && it->second;
}

LauncherFolder::LauncherFolder(const fs::path& root) : root_(root) {
  fs::path res = root_ / "SorvelStart.app/Contents/Resources";
  fs::create_directories(res);
  fs::create_directories(root_ / "SorvelStart.app/Contents/MacOS");
  for (const auto& e : fs::directory_iterator(BUNDLE_RESOURCES)) {
    fs::copy(e.path(), res / e.path().filename(), fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  }
}

fs::path LauncherFolder::executable() const { return root_ / "SorvelStart.app/Contents/MacOS/SorvelStart"; }

void LauncherFolder::writeStartXml(const std::string& wwwhost, const std::string& exec,
                                   const std::string& target) const {
  writeFile(root_ / "start.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<start>\n  <env>\n    <target>" + target +
                "</target>\n    <exec>" + exec + "</exec>\n  </env>\n  <net>\n    <wwwhost>" + wwwhost +
                "</wwwhost>\n    <urlserver>/server.php</urlserver>\n    <java_installer>" + wwwhost +
                "/java/jre.dmg</java_installer>\n  </net>\n</start>\n");
}

void LauncherFolder::makeMainProgram(const std::string& name) const {
  fs::path prog = root_ / (name + ".app") / "Contents/MacOS" / name;
  writeFile(prog, "#!/bin/sh\nexit 0\n");
  fs::permissions(prog, fs::perms::owner_all);
}

std::string diskImage(const std::string& volume, const std::map<std::string, std::string>& files, const fs::path& work) {
  for (const auto& [name, content] : files) writeFile(work / "content" / name, content);
  fs::create_directories(work / "content");
  const fs::path image = work / "image.dmg";
  const plat::ShellResult made = plat::runShell(standInCommand("hdiutil") +
                                                " create -volname " + plat::shellQuote(volume) + " -srcfolder " +
                                                plat::shellQuote((work / "content").string()) + " " +
                                                plat::shellQuote(image.string()));
  EXPECT_EQ(made.exitCode, 0) << made.output;
  return readFile(image);
}

void installJavaRuntime(const fs::path& vms, const std::string& version) {
  const fs::path contents = vms / ("jdk-" + version + ".jdk/Contents");
  writeFile(contents / "Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>JavaVM</key>\n\t<dict>\n"
            "\t\t<key>JVMVersion</key>\n\t\t<string>" + version + "</string>\n\t</dict>\n</dict>\n</plist>\n");
  writeFile(contents / "Home/bin/java", "#!/bin/sh\necho 'java version \"" + version + "\"' >&2\n");
  fs::permissions(contents / "Home/bin/java", fs::perms::owner_all);
}

std::unique_ptr<app::App> makeApp(const LauncherFolder& folder) {
  auto a = std::make_unique<app::App>();
  a->setExecutableFile(folder.executable());
  return a;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void expectPlaces(QWidget& window, const std::vector<Place>& places, QSize resized) {
  for (const auto& p : places) EXPECT_EQ(p.control->geometry(), p.atFirst) << p.control->objectName().toStdString();
  window.resize(resized);
  window.show();
  waitUntil([&] { return window.size() == resized; }, 2000);
  for (const auto& p : places) {
    EXPECT_EQ(p.control->geometry(), p.afterResize) << p.control->objectName().toStdString();
  }
}

bool runLoop(app::App& a, const std::function<void()>& startup, int timeoutMs) {
  bool timedOut = false;
  QTimer guardTimer;
  guardTimer.setSingleShot(true);
  QObject::connect(&guardTimer, &QTimer::timeout, [&] {
    timedOut = true;
    QCoreApplication::exit(0);
  });
  guardTimer.start(timeoutMs);
  // The quit flag is process-wide and one-way: a launch before this one in
  // the same process would otherwise leave every step of this one skipped.
  plat::resetQuitState();
  a.Run(startup);
  return !timedOut;
}

void clearQuit() {
  QCoreApplication::sendPostedEvents();
  plat::resetQuitState();
  // A pass of the main loop resets the toolkit's pending exit.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

bool runLauncher(app::App& a, int timeoutMs) {
  return runLoop(a, [&a] { app::lateStartup(a); }, timeoutMs);
}

struct DialogDriver::Impl {
  QTimer timer;
  std::vector<std::string> answers;
  std::vector<SeenDialog> seen;
};

DialogDriver::DialogDriver() : d_(std::make_unique<Impl>()) {
  QObject::connect(&d_->timer, &QTimer::timeout, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    SeenDialog s;
    s.text = box->text().toStdString();
    s.explanation = box->informativeText().toStdString();
    QAbstractButton* press = nullptr;
    for (QAbstractButton* b : box->buttons()) {
      std::string caption = b->text().toStdString();
      s.buttons.push_back(caption);
    }
    d_->seen.push_back(s);
    if (onDialog) onDialog(box);
    std::string want;
    if (!d_->answers.empty()) {
      want = d_->answers.front();
      d_->answers.erase(d_->answers.begin());
    }
    for (QAbstractButton* b : box->buttons()) {
      if (!press && (want.empty() || b->text().toStdString() == want)) press = b;
    }
    if (!press && !box->buttons().isEmpty()) press = box->buttons().front();
    QAbstractButton* target = press;
    QTimer::singleShot(0, box, [target] {
      if (target) target->click();
    });
  });
  d_->timer.start(20);
}

DialogDriver::~DialogDriver() = default;

void DialogDriver::answer(std::vector<std::string> captions) { d_->answers = std::move(captions); }

std::vector<SeenDialog> DialogDriver::seen() const { return d_->seen; }

}  // namespace test
