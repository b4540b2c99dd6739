#pragma once
// Downloads the Java installer image, mounts it, checks the signature of the
// one package the volume holds, runs that package with administrator rights,
// cleans up, closes.
// `cancel` and `isInstalled` tell the creator how it ended.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Http.h"
#include "platform/Shell.h"
#include "platform/Widgets.h"
#include "platform/Window.h"
#include "util/UpdatesFolder.h"

class QEventLoop;

class JavaInstallWindow : public plat::Window {
  Q_OBJECT
 public:
  // One of the updates folder's own names: never taken for a download.
  static constexpr const char* kImageName = kJavaImage;
  // The volume an earlier attempt may have left mounted.
  static constexpr const char* kVolumeName = "JDK 8 Update 161";
  static constexpr int kInstallDelayMs = 100;

  JavaInstallWindow();
  ~JavaInstallWindow() override;
  const char* kind() const override { return "JavaInstallWindow"; }

  // The downloaded image; deleted whenever the window ends.
  std::filesystem::path dmgFile;
  // True only after the installer ran to its end and reported no error.
  bool isInstalled = false;
  // True only after the cancel button.
  bool cancel = false;

  // Shows the window application-modal and returns once it has closed.
  // Unwinds (QuitSignal) when the launcher quit meanwhile.
  void ShowModal();

  QLabel* lblStatus() const { return status_; }
  QProgressBar* ProgressBar1() const { return bar_; }
  plat::ProgressWheel* cInstallProgress() const { return wheel_; }
  QWidget* Canvas1() const { return logo_; }
  QPushButton* PushButton1() const { return cancelButton_; }

  void Downloader_DownloadComplete(int status);
  void Downloader_ReceiveProgress(int64_t received, int64_t total);
  void Shell1_Completed(const plat::ShellResult& result);
  void PushButton1_Action();
  void Event_Open();
  void Process();
  void InstallerDownloaded();
  void Install();
  void InstallDone(const std::string& output);

  // Where `hdiutil attach` says it mounted the image's volume: the mount
  // point column of its first line that has one; "" when none has.
  static std::string mountPointIn(const std::string& attachOutput);
  // The one package (".pkg") at the top of a mounted volume; empty when it
  // holds none, or more than one.
  static std::filesystem::path onePackageIn(const std::filesystem::path& volume);

  // The command lines the window runs. Every name in them reaches the tool
  // as it is, whatever the image's volume and package are called.
  static std::string detachCommand(const std::string& mountPoint);
  static std::string attachCommand(const std::filesystem::path& image);
  static std::string checkSignatureCommand(const std::filesystem::path& package);
  static std::string installerCommand(const std::filesystem::path& package);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Layout();
  void CreateControls();
  void placeControls(int w, int h);
  void setStatus(const std::string& text);
  // Ends the installation: clean up, show the final text, close.
  void Finish(bool installed);
  // Hides the window, stops the download, detaches what the window mounted,
  // deletes the image and ends its modal showing; the window counts as
  // closed once ShowModal returns.
  void EndModal();
  // Detaches the mounted volume, if any; a refusal goes to the log.
  void Detach();

  QLabel* status_ = nullptr;
  QProgressBar* bar_ = nullptr;
  plat::ProgressWheel* wheel_ = nullptr;
  QWidget* logo_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  plat::HttpDownload Downloader;
  plat::AsyncShell Shell1;
  // The mounted volume, until it is detached.
  std::string mountPoint_;
  bool ended_ = false;
  QEventLoop* loop_ = nullptr;
};
