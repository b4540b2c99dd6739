#pragma once
// The application object and the event loop that carries every step.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace plat {

class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application* instance();

  // End the program once its last window has closed and control is back in
  // the event loop.
  bool AutoQuit = false;

  int MajorVersion() const;
  int MinorVersion() const;
  int BugVersion() const;
  int NonReleaseVersion() const;
  // The build moment, and its abbreviated date as the title shows it.
  std::string BuildDate() const;
  std::string BuildDateShort() const;

  // The launcher's executable file (tests may point it elsewhere).
  std::filesystem::path ExecutableFile() const;
  void setExecutableFile(const std::filesystem::path& p) { executable_ = p; }

  // Blocks the calling thread.
  static void SleepCurrentThread(int ms);

  // Handlers the event loop calls.
  virtual void Event_Open() {}
  virtual void Event_NewDocument() {}
  // An exception that nothing caught; stack holds its entries.
  virtual bool Event_UnhandledException(const std::vector<std::string>& stack);

  // Runs the event loop: `lateStartup` once the loop runs, then events until
  // a quit. Returns the exit code (always 0).
  int Run(const std::function<void()>& lateStartup);

 private:
  std::filesystem::path executable_;
};

// Ends the event loop with exit code 0 and unwinds the current step
// (throws QuitSignal). From a worker thread the quit is carried out on the
// main thread and the worker ends.
[[noreturn]] void quit();
// True once a quit was asked for.
bool quitting();
// Only for tests that run several launches in one process.
void resetQuitState();

// Runs a callback under the guard every callback of the event loop goes through:
// a quit unwinds silently, any other exception reaches
// Application::Event_UnhandledException. Never throws.
void guard(const std::function<void()>& fn);
// Reports an escaped exception to the application object (main thread).
void reportUnhandled(const std::exception_ptr& e);

bool isMainThread();
// Runs fn on the main thread from the event loop (guarded).
void postToMain(std::function<void()> fn);

// One-shot deferred call on the main thread, no sooner than ms.
void callLater(int ms, std::function<void()> fn);

// A repeating timer on the main thread.
class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  void start(int periodMs, std::function<void()> action);
  void stop();
  bool active() const;

 private:
  struct Impl;
  Impl* d_;
};

// Closes the most recently opened open window of that kind; false when none.
bool closeLastWindowOfKind(const std::string& kind);

// Schedules the auto-quit check (called when a window closes).
void scheduleAutoQuitCheck();

// The bundle's resources folder and a resource in it.
std::filesystem::path resourcesFolder();
std::filesystem::path resourceFile(const std::string& name);

}  // namespace plat
