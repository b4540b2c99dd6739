#pragma once
// Shared test fixtures: a launcher folder in a temporary directory, tool
// stand-ins on PATH, the system log, and a driver for modal dialogs.
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"

namespace test {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p);
void writeFile(const fs::path& p, const std::string& content);

// A temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A small file system (tmpfs) mounted at dir for the test's life, to fill the
// disk at chosen moments. mounted() is false where the machine does not let
// the test mount one; the test then skips.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, size_t bytes);
  ~SmallDisk();
  bool mounted() const { return mounted_; }
  // Bytes still free.
  uint64_t available() const;
  // Takes space with a filler file until only `leave` bytes are free.
  void fill(uint64_t leave = 0);
  // Gives the filler's space back.
  void release();

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// Collects system-log lines while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  bool contains(const std::string& fragment) const;
  void clear();

 private:
  struct Impl;
  std::shared_ptr<Impl> d_;
};

// Scripts put first on PATH in place of a tool. Each records the command
// lines it receives (one line each, arguments separated by a blank) and prints
// what it is told, exiting with the given code.
class Tools {
 public:
  // Where a stand-in prints: the stream the real tool uses (java -version
  // writes its banner to the error stream).
  enum class Stream { out, err };

  explicit Tools(const fs::path& dir);
  ~Tools();
  // Installs `name` printing `output` to `to` and exiting with `code`.
  void stub(const std::string& name, const std::string& output = "", int code = 0, Stream to = Stream::out);
  // Installs `name` with the given shell body (after the recording line).
  void script(const std::string& name, const std::string& body);
  // Installs `name` as the stand-in of that macOS tool from tools/macos.
  void standIn(const std::string& name);
  // The argument lists `name` received, one entry per call.
  std::vector<std::vector<std::string>> calls(const std::string& name) const;
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  std::string oldPath_;
};

// Records the windows that go on screen while alive.
class ShownWindows {
 public:
  ShownWindows();
  ~ShownWindows();
  // A window of that object name was shown.
  bool shown(const std::string& name) const;
  // ... and was application-modal when it was.
  bool shownModal(const std::string& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The application object for tests, with the executable inside a launcher
// folder: <root>/SorvelStart.app/Contents/MacOS/SorvelStart, resources copied.
class LauncherFolder {
 public:
  explicit LauncherFolder(const fs::path& root);
  const fs::path& root() const { return root_; }
  fs::path executable() const;
  // Writes start.xml beside the bundle.
  void writeStartXml(const std::string& wwwhost = "http://127.0.0.1:9", const std::string& exec = "Client",
                     const std::string& target = "live") const;
  // Creates <root>/<name>.app with a program in Contents/MacOS.
  void makeMainProgram(const std::string& name = "Client") const;

 private:
  fs::path root_;
};

// The command that runs the stand-in of that macOS tool from tools/macos.
std::string standInCommand(const std::string& name);

// A Java runtime of that version (its JVMVersion, "1.8.0_161") as macOS keeps
// it below `vms` (/Library/Java/JavaVirtualMachines there): its Info.plist,
// and a bin/java whose -version banner names it.
void installJavaRuntime(const fs::path& vms, const std::string& version);

// The bytes of a disk image, as the stand-in of hdiutil makes one, whose
// volume holds files (name -> content); work is a folder of the test's own.
std::string diskImage(const std::string& volume, const std::map<std::string, std::string>& files, const fs::path& work);

// A test application: the real app::App, pointed at a launcher folder.
std::unique_ptr<app::App> makeApp(const LauncherFolder& folder);

// Where a window's control sits at the window's first size, and after the
// window was resized.
struct Place {
  QWidget* control;
  QRect atFirst, afterResize;
};
// Checks the places, shows the window at `resized` and checks them again.
void expectPlaces(QWidget& window, const std::vector<Place>& places, QSize resized);

// Runs the event loop until pred() is true or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

// Runs the event loop with `startup` as its first step until the launcher
// quits, at most timeoutMs; returns true when it quit.
bool runLoop(app::App& app, const std::function<void()>& startup, int timeoutMs);
// Clears a quit that an earlier test in the process made, the toolkit's part
// of it included (without a loop to end, it would end the next dialog's at
// once); what that test left queued is dropped under its quit.
void clearQuit();

// Runs the launcher's event loop (app.Run with lateStartup) until it quits,
// at most timeoutMs; returns true when it quit.
bool runLauncher(app::App& app, int timeoutMs = 20000);

// A modal dialog as seen by the user.
struct SeenDialog {
  std::string text;         // message box text, or dialog message
  std::string explanation;  // informative text
  std::vector<std::string> buttons;
};

// Answers modal dialogs as they appear: each one is recorded and answered by
// pressing the button whose caption is next in `answers` (default: the first
// button). Lives for the test.
class DialogDriver {
 public:
  DialogDriver();
  ~DialogDriver();
  void answer(std::vector<std::string> captions);
  std::vector<SeenDialog> seen() const;
  // Called with each dialog before it is answered.
  std::function<void(QWidget*)> onDialog;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The usual test: a temporary folder holding tool stand-ins (bin/) and a
// launcher folder (launcher/), the application object, the system log.
class LauncherTest : public ::testing::Test {
 protected:
  TempDir tmp;
  Tools tools{tmp.path() / "bin"};
  LauncherFolder folder{tmp.path() / "launcher"};
  std::unique_ptr<app::App> app = makeApp(folder);
  LogCapture log;
};

}  // namespace test
