#pragma once
// The window that carries one update run: the connectivity test, the remote
// file list, the update question, then the check, download and install
// phases, and the commit of the new build.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Window.h"
#include "updater/CheckFilesWorker.h"
#include "updater/FileInfo.h"
#include "updater/HTTPDownloader.h"
#include "updater/MoveFilesWorker.h"
#include "updater/RunOutcome.h"

class UpdaterWindow : public plat::Window {
  Q_OBJECT
 public:
  // Lays the window out and creates its members; the run starts with
  // Event_Open.
  UpdaterWindow();
  const char* kind() const override { return "UpdaterWindow"; }

  QLabel* lblStatus() const { return lblStatus_; }
  QLabel* lblProgress() const { return lblProgress_; }
  QProgressBar* m_progressBar() const { return progressBar_; }
  QProgressBar* m_partProgressBar() const { return partProgressBar_; }
  QLabel* lblPartProgress() const { return lblPartProgress_; }
  QPushButton* bttStop() const { return bttStop_; }
  QLabel* lblExtra() const { return lblExtra_; }
  CheckFilesWorker& CheckFilesWorkerImpl() { return checkWorker_; }
  MoveFilesWorker& MoveFilesWorkerImpl() { return moveWorker_; }
  HTTPDownloader& MyDownloader() { return downloader_; }

  // The opening steps of the run; returns once the run has ended or the check
  // phase has begun.
  void Event_Open();
  void Bootstrap();
  void Dispatch();
  void FetchRemoteFilesList(const std::string& installedBuild);
  void CheckFiles();
  void WatchCheckFiles();
  void CheckFilesDone();

  // The download phase.
  void DownloadFiles();
  void DownloadFile();
  void MyDownloader_ReceiveProgress(int64_t received, int64_t total);
  void MyDownloader_DownloadComplete(int64_t status, const std::filesystem::path& file);
  void MyDownloader_Error(int64_t code);
  void UpdatePartitialProgress(int64_t bytes, int64_t total);
  void UpdateTotalProgress(int64_t bytes);
  // file: what counts as the download, its staged copy or nothing.
  void DownloadFileDone(const std::filesystem::path& file);
  // file: what the failed request received, deleted here.
  void DownloadFileError(const std::filesystem::path& file, int64_t status);
  void DownloadFileErrorFatal(int64_t code);
  // A file whose place in the updates folder a link would carry elsewhere:
  // skipped, never written.
  void DownloadFileRefused(const std::filesystem::path& file);
  void DownloadFilesDone();

  // The install phase and the commit.
  void MoveFiles();
  void WatchMoveFiles();
  void MoveFilesDone(int64_t total);
  void CommitUpdate(bool record);
  void bttStop_Action();

  std::string remoteBuild;
  std::vector<FileInfo> downloadList;
  int64_t downloadIndex = 0;
  uint64_t totalDownloadedSize = 0;
  uint64_t estimatedDownloadSize = 0;
  // Seconds since 1970 when the downloads began; 0 = not yet.
  double startTime = 0;
  // The current time in seconds since 1970 (tests replace it).
  std::function<double()> now;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Layout();
  void CreateControls();
  // Starts a new polling timer for a phase; the old one is kept until the
  // window goes, since it may be the one whose tick is running.
  void startPhaseTimer(void (UpdaterWindow::*tick)());
  // Where each download is received before it takes its staged name.
  std::filesystem::path receivingFile() const;
  void stopPhaseTimer();

  QLabel* lblStatus_ = nullptr;
  QLabel* lblProgress_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QProgressBar* partProgressBar_ = nullptr;
  QLabel* lblPartProgress_ = nullptr;
  QPushButton* bttStop_ = nullptr;
  QLabel* lblExtra_ = nullptr;
  RunOutcome outcome_;
  CheckFilesWorker checkWorker_;
  MoveFilesWorker moveWorker_{outcome_};
  HTTPDownloader downloader_;
  // The check read a real list (a build and its files), not a failed answer.
  bool realList_ = false;
  std::unique_ptr<plat::Timer> mTimer;
  std::vector<std::unique_ptr<plat::Timer>> oldTimers_;
};
