#include "platform/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

#include "build_stamp.h"
#include "platform/Errors.h"
#include "platform/Log.h"
#include "platform/Window.h"

namespace plat {
namespace {

Application* g_app = nullptr;
std::atomic<bool> g_quitting{false};
std::thread::id g_mainThread = std::this_thread::get_id();

void exitLoops() {
  // exit() ends the main loop and every nested (modal) loop too.
  QCoreApplication::exit(0);
}

}  // namespace

Application::Application() {
  g_app = this;
  g_mainThread = std::this_thread::get_id();
}

Application::~Application() {
  if (g_app == this) g_app = nullptr;
}

Application* Application::instance() { return g_app; }

int Application::MajorVersion() const { return LAUNCHER_VERSION_MAJOR + 0; }
int Application::MinorVersion() const { return LAUNCHER_VERSION_MINOR + 0; }
int Application::BugVersion() const { return LAUNCHER_VERSION_PATCH + 0; }
int Application::NonReleaseVersion() const { return LAUNCHER_VERSION_TWEAK + 0; }

std::string Application::BuildDate() const { return LAUNCHER_BUILD_DATE; }

std::string Application::BuildDateShort() const {
  QDateTime when = QDateTime::fromString(QString::fromLatin1(LAUNCHER_BUILD_DATE), Qt::ISODate);
  return QLocale::system().toString(when.date(), QLocale::ShortFormat).toStdString();
}

std::filesystem::path Application::ExecutableFile() const {
  if (!executable_.empty()) return executable_;
  return std::filesystem::path(QCoreApplication::applicationFilePath().toStdString());
}

void Application::SleepCurrentThread(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool Application::Event_UnhandledException(const std::vector<std::string>& stack) { return false; }

int Application::Run(const std::function<void()>& lateStartup) {
  QApplication::setQuitOnLastWindowClosed(false);
  QTimer::singleShot(0, qApp, [lateStartup] { guard(lateStartup); });
  QCoreApplication::exec();
  return 0;
}

void quit() {
  if (!g_quitting.exchange(true)) {
    if (isMainThread()) {
      exitLoops();
    } else {
      QMetaObject::invokeMethod(qApp, [] { exitLoops(); }, Qt::QueuedConnection);
    }
  }
  throw QuitSignal{};
}

bool quitting() { return g_quitting.load(); }

void resetQuitState() { g_quitting = false; }

void reportUnhandled(const std::exception_ptr& e) {
  std::vector<std::string> stack;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    stack = stackOf(ex);
  } catch (...) {
    stack = {"unknown exception"};
  }
  if (!isMainThread()) {
    postToMain([stack] {
      if (g_app && g_app->Event_UnhandledException(stack)) return;
      quit();
    });
    return;
  }
  try {
    if (g_app && g_app->Event_UnhandledException(stack)) return;
    log("Unhandled exception: " + (stack.empty() ? std::string() : stack.front()));
    quit();
  } catch (const QuitSignal&) {
  } catch (...) {
    // The handler itself failed: end without a second report.
    g_quitting = true;
    exitLoops();
  }
}

void guard(const std::function<void()>& fn) {
  if (g_quitting && isMainThread()) return;  // nothing runs after a quit
  try {
    fn();
  } catch (const QuitSignal&) {
  } catch (...) {
    reportUnhandled(std::current_exception());
  }
}

bool isMainThread() { return std::this_thread::get_id() == g_mainThread; }

void postToMain(std::function<void()> fn) {
  // A thread that outlives the toolkit has nobody left to tell.
  if (!QCoreApplication::instance()) return;
  QMetaObject::invokeMethod(qApp, [fn = std::move(fn)] { guard(fn); }, Qt::QueuedConnection);
}

void callLater(int ms, std::function<void()> fn) {
  QTimer::singleShot(ms, Qt::PreciseTimer, qApp, [fn = std::move(fn)] { guard(fn); });
}

struct Timer::Impl {
  QTimer timer;
};

Timer::Timer() : d_(new Impl) {}
Timer::~Timer() { delete d_; }

void Timer::start(int periodMs, std::function<void()> action) {
  d_->timer.disconnect();
  QObject::connect(&d_->timer, &QTimer::timeout, [action = std::move(action)] { guard(action); });
  d_->timer.start(periodMs);
}

void Timer::stop() { d_->timer.stop(); }
bool Timer::active() const { return d_->timer.isActive(); }

void scheduleAutoQuitCheck() {
  QTimer::singleShot(0, qApp, [] {
    if (!g_app || !g_app->AutoQuit || g_quitting) return;
    if (Window::openCount() > 0) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible()) return;
    }
    g_quitting = true;
    exitLoops();
  });
}

std::filesystem::path resourcesFolder() {
  Application* app = Application::instance();
  std::filesystem::path exe = app ? app->ExecutableFile()
                                  : std::filesystem::path(QCoreApplication::applicationFilePath().toStdString());
  return exe.parent_path().parent_path() / "Resources";
}

std::filesystem::path resourceFile(const std::string& name) { return resourcesFolder() / name; }

}  // namespace plat
