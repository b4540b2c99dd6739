#include "updater/UpdaterWindow.h"

#include <QKeyEvent>
#include <QPointer>
#include <QResizeEvent>

#include <chrono>
#include <cmath>
#include <limits>

#include "config/AppState.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Log.h"
#include "server/NetTools.h"
#include "text/LocalizedStrings.h"
#include "text/TextUtils.h"
#include "updater/InstallRecord.h"
#include "util/UpdatesFolder.h"
#include "util/AppUtils.h"
#include "util/MiscUtils.h"
#include "util/ShellUtils.h"

namespace fs = std::filesystem;
namespace LS = LocalizedStrings;

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 150;
constexpr int kTickMs = 100;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A bar shows what it can: values beyond its range are pinned to the ends.
void setBar(QProgressBar* bar, int64_t value) {
  int64_t top = bar->maximum();
  bar->setValue(static_cast<int>(std::clamp<int64_t>(value, bar->minimum(), top)));
}

// v truncated toward zero, pinned to the 64-bit range: an absurd listed size
// must not overflow the conversion.
int64_t truncated(double v) {
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  if (std::isnan(v)) return 0;
  if (v >= kTop) return std::numeric_limits<int64_t>::max();
  if (v <= -kTop) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// value * 100 / total truncated, 0 when there is nothing to divide by.
int64_t percentOf(double value, double total) { return total > 0 ? truncated(value * 100.0 / total) : 0; }

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, bool small) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);  // file names and worker texts are not markup
  l->setText(text);
  l->setStyleSheet("color: black; background: transparent;");
  l->setTextInteractionFlags(Qt::NoTextInteraction);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (small) {
    QFont f = l->font();
    f.setPointSizeF(std::max(1.0, f.pointSizeF() - 2));
    l->setFont(f);
  }
  return l;
}

QProgressBar* makeBar(QWidget* parent, const char* name) {
  auto* b = new QProgressBar(parent);
  b->setObjectName(name);
  b->setRange(0, 100);
  b->setValue(0);
  b->setTextVisible(false);
  return b;
}

}  // namespace

UpdaterWindow::UpdaterWindow() {
  now = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  Layout();
  CreateControls();
}

void UpdaterWindow::Layout() {
  setObjectName("UpdaterWindow");
  setDocumentFrame("Aggiornamento");
  resize(kWidth, kHeight);
}

void UpdaterWindow::CreateControls() {
  lblStatus_ = makeLabel(this, "lblStatus", "Status:", false);
  lblStatus_->setGeometry(20, 10, 560, 20);
  lblProgress_ = makeLabel(this, "lblProgress", "Total progress", true);
  lblProgress_->setGeometry(20, 35, 560, 16);
  progressBar_ = makeBar(this, "m_progressBar");
  progressBar_->setGeometry(20, 55, 560, 10);
  partProgressBar_ = makeBar(this, "m_partProgressBar");
  partProgressBar_->setGeometry(20, 70, 560, 10);
  lblPartProgress_ = makeLabel(this, "lblPartProgress", "Partial progress", true);
  lblPartProgress_->setGeometry(20, 85, 560, 16);
  bttStop_ = new QPushButton(q(LS::kButtonStop("")), this);
  bttStop_->setObjectName("bttStop");
  bttStop_->setGeometry(500, 110, 80, 20);
  bttStop_->setDefault(false);
  bttStop_->setAutoDefault(false);
  connect(bttStop_, &QPushButton::clicked, this, [this] { plat::guard([this] { bttStop_Action(); }); });
  downloader_.ReceiveProgress = [this](int64_t r, int64_t t) { MyDownloader_ReceiveProgress(r, t); };
  downloader_.DownloadComplete = [this](int64_t s, const fs::path& f) { MyDownloader_DownloadComplete(s, f); };
  downloader_.Error = [this](int64_t code) { MyDownloader_Error(code); };
  lblExtra_ = makeLabel(this, "lblExtra", "", true);
  QFont f = lblExtra_->font();
  f.setItalic(true);
  lblExtra_->setFont(f);
  lblExtra_->setWordWrap(true);
  lblExtra_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblExtra_->setGeometry(20, 105, 400, 30);
}

void UpdaterWindow::resizeEvent(QResizeEvent* e) {
  // Rows keep their left and right margins; the stop button its corner.
  int w = e->size().width();
  int h = e->size().height();
  for (QWidget* row : {static_cast<QWidget*>(lblStatus_), static_cast<QWidget*>(lblProgress_),
                       static_cast<QWidget*>(progressBar_), static_cast<QWidget*>(partProgressBar_),
                       static_cast<QWidget*>(lblPartProgress_)}) {
    row->resize(w - (kWidth - 560), row->height());
  }
  bttStop_->move(w - (kWidth - 500), h - (kHeight - 110));
  plat::Window::resizeEvent(e);
}

void UpdaterWindow::keyPressEvent(QKeyEvent* e) {
  // The stop button is the window's cancel button.
  if (e->key() == Qt::Key_Escape) {
    bttStop_->click();
    return;
  }
  plat::Window::keyPressEvent(e);
}

void UpdaterWindow::startPhaseTimer(void (UpdaterWindow::*tick)()) {
  if (mTimer) oldTimers_.push_back(std::move(mTimer));
  mTimer = std::make_unique<plat::Timer>();
  mTimer->start(kTickMs, [this, tick] { (this->*tick)(); });
}

void UpdaterWindow::stopPhaseTimer() {
  if (mTimer) mTimer->stop();
}

// --- Opening -----------------------------------------------------------------

void UpdaterWindow::Event_Open() {
  move(plat::Window::centredOnMainScreen(width(), height()));
  AppState& app = App();
  setWindowTitle(q(app.StartTitle()));
  app.AutoQuit = true;
  Bootstrap();
  Dispatch();
}

void UpdaterWindow::Bootstrap() {
  App().workPath = AppUtils::getUpdatesPath();
  std::string p = App().workPath.string();
  App().fileRemoteList = p + "/" + kRemoteList;
  App().fileLocalList = p + "/" + kLocalList;
  App().fileLocalBuild = p + "/" + kLocalBuild;
}

void UpdaterWindow::Dispatch() {
  hide();
  AppUtils::BuildBadge();
  setWindowTitle(q(App().updateMode == "update" ? LS::kUpdate("") : LS::kInstall("")));
  partProgressBar_->hide();
  lblPartProgress_->hide();
  std::string installedBuild = AppUtils::getBuildFromLocalFile();
  bool online = ShellUtils::ping();
  std::error_code ec;
  bool storedList = !App().fileRemoteList.empty() && fs::exists(App().fileRemoteList, ec);
  if (!storedList && !online) {
    Close();
    plat::msgBox("Connessione mancante.\nImpossibile proccedere");
    plat::quit();
  }
  if (online) FetchRemoteFilesList(installedBuild);
  remoteBuild = AppUtils::getBuildFromRemoteFile();
  // A start that misses the main program checks its files whatever the
  // builds say: what was lost comes back.
  const bool sameBuild = !remoteBuild.empty() && equalsIgnoringCase(remoteBuild, installedBuild);
  if ((sameBuild && App().updateMode != "install") || !online) {
    Close();
    App().LaunchMainProgram();
    return;
  }
  CheckFiles();
}

void UpdaterWindow::FetchRemoteFilesList(const std::string& installedBuild) {
  std::string osVersion = MiscUtils::getOSXVersion();
  std::string serial = MiscUtils::getOSXSerial();
  std::string build = installedBuild.empty() ? "1" : installedBuild;
  std::string params = "build=" + build + "&os=osx&osver=" + osVersion + "&serial=" + serial;
  plat::log("\\trequest params:\\n\\trequestTask:checkUpdates\\n\\trequestParams:" + params);
  std::string answer = NetTools().getUserServerResponse("checkUpdates", params);
  if (!MiscUtils::writeFileAtomically(App().fileRemoteList, answer)) {
    plat::msgBox(fillPlaceholder(LS::kErrorSaveFile(""), "{name}", App().fileRemoteList.string()));
    plat::quit();
  }
}

// --- Check phase -------------------------------------------------------------

void UpdaterWindow::CheckFiles() {
  AppUtils::CloseSplash();
  if (App().updateMode != "install") {
    plat::MessageDialog question;
    question.Message = LS::kUpdaterNewUpdateTitle("");
    question.Explanation = LS::kUpdaterNewUpdateQuestion("");
    question.ActionCaption = "Si";
    question.CancelCaption = "No";
    question.CancelVisible = true;
    if (!question.ShowModal()) {
      Close();
      App().LaunchMainProgram();
      return;
    }
  }
  show();
  lblStatus_->setText(q(LS::kCheckingFiles("")));
  startPhaseTimer(&UpdaterWindow::WatchCheckFiles);
  checkWorker_.Start();
}

void UpdaterWindow::WatchCheckFiles() {
  // Read before the figures, so that a finished worker's figures are final.
  bool finished = !checkWorker_.IsRunning();
  estimatedDownloadSize = checkWorker_.totDownloadSize();
  std::string line = fillPlaceholder(fillPlaceholder(LS::kCountFiles(""), "{count}",
                                                     std::to_string(checkWorker_.progress())),
                                     "{total}", std::to_string(checkWorker_.totEntries()));
  if (estimatedDownloadSize > 0) {
    line += "  (" +
            fillPlaceholder(fillPlaceholder(LS::kCheckFilesProgress(""), "{count}",
                                            std::to_string(checkWorker_.downloadListSize())),
                            "{size}", MiscUtils::formatFileSize(estimatedDownloadSize)) +
            ")";
  }
  lblProgress_->setText(q(line));
  setBar(progressBar_, checkWorker_.percentage());
  if (!finished) return;
  stopPhaseTimer();
  // A check that an error ended counts for nothing: its message and the quit
  // are on their way, and its list is only part of the files.
  if (!checkWorker_.Completed()) return;
  downloadList = checkWorker_.takeDownloadList();
  realList_ = checkWorker_.listFound();
  CheckFilesDone();
}

void UpdaterWindow::CheckFilesDone() {
  lblStatus_->setText(q(LS::kCheckFilesDone("")));
  lblPartProgress_->clear();
  lblPartProgress_->hide();
  partProgressBar_->setValue(0);
  partProgressBar_->hide();
  lblProgress_->clear();
  lblProgress_->hide();
  progressBar_->setValue(0);
  progressBar_->hide();
  if (!downloadList.empty()) {
    DownloadFiles();
  } else if (realList_) {
    // Every file is in place or staged by an earlier run that did not get to
    // install it: what is staged goes in, and the build is recorded.
    MoveFiles();
  } else {
    CommitUpdate(false);
  }
}

// --- Download phase ----------------------------------------------------------

void UpdaterWindow::DownloadFiles() {
  lblStatus_->setText(q(LS::kDownloadComponents("")));
  std::string base = AppUtils::getUpdatesPath().string();
  lblProgress_->show();
  progressBar_->show();
  lblPartProgress_->show();
  partProgressBar_->show();
  lblPartProgress_->clear();
  std::vector<FileInfo> rebuilt;
  rebuilt.reserve(downloadList.size());
  for (const FileInfo& info : downloadList) {
    rebuilt.push_back({info.remoteFileName, info.remoteFileSize,
                       base + "/" + AppUtils::mapRemote2LocalFileName(info.remoteFileName), info.hash});
  }
  downloadList = std::move(rebuilt);
  downloadIndex = 0;
  progressBar_->setValue(0);
  DownloadFile();
  startTime = now();
}

void UpdaterWindow::DownloadFile() {
  const FileInfo& info = downloadList.at(static_cast<size_t>(downloadIndex));
  // Checked before any folder is made: making one would follow the link too.
  // The updates folder's own names never get here: the check passes them over.
  const bool refused = !MiscUtils::reachableWithoutLinks(App().workPath, info.destFileName);
  std::error_code ec;
  if (!refused && !fs::exists(fs::path(info.destFileName).parent_path(), ec)) {
    MiscUtils::CreateFilePath(info.destFileName);
  }
  partProgressBar_->setValue(0);
  UpdatePartitialProgress(0, info.remoteFileSize);
  UpdateTotalProgress(0);
  if (refused) {
    DownloadFileRefused(info.destFileName);
    return;
  }
  // What stands staged differs from the list, or the check would not have
  // collected the file: it must not go in should this download fail.
  if (fs::is_regular_file(fs::symlink_status(info.destFileName, ec))) fs::remove(info.destFileName, ec);
  // Whatever an earlier run left at the receiving name goes, a link as a
  // link, so that the request writes a fresh file of its own.
  fs::remove_all(receivingFile(), ec);
  downloader_.Download(info, receivingFile());
}

fs::path UpdaterWindow::receivingFile() const { return App().workPath / kDownloadFile; }

void UpdaterWindow::MyDownloader_ReceiveProgress(int64_t received, int64_t total) {
  UpdatePartitialProgress(received, total);
  UpdateTotalProgress(received);
}

void UpdaterWindow::UpdatePartitialProgress(int64_t bytes, int64_t total) {
  std::string name = MiscUtils::leafName(downloadList.at(static_cast<size_t>(downloadIndex)).destFileName);
  // The name goes in last: a server's name that reads like a placeholder must
  // not take the place of the byte counts.
  std::string text = fillPlaceholder(LS::kProgressSize(""), "{partial}", MiscUtils::formatFileSize(bytes));
  text = fillPlaceholder(text, "{total}", MiscUtils::formatFileSize(total));
  text = fillPlaceholder(text, "{name}", name);
  lblPartProgress_->setText(q(text));
  setBar(partProgressBar_, percentOf(static_cast<double>(bytes), static_cast<double>(total)));
}

void UpdaterWindow::UpdateTotalProgress(int64_t bytes) {
  uint64_t sofar = totalDownloadedSize + static_cast<uint64_t>(std::max<int64_t>(bytes, 0));
  setBar(progressBar_, percentOf(static_cast<double>(sofar), static_cast<double>(estimatedDownloadSize)));
  std::string sizeText =
      fillPlaceholder(fillPlaceholder(LS::kProgressSizeSimple(""), "{partial}", MiscUtils::formatFileSize(sofar)),
                      "{total}", MiscUtils::formatFileSize(estimatedDownloadSize));
  std::string countText =
      fillPlaceholder(fillPlaceholder(LS::kProgressFile(""), "{count}", std::to_string(downloadIndex)), "{total}",
                      std::to_string(downloadList.size()));
  std::string row = countText + " (" + sizeText + ")";
  if (startTime > 0) {
    auto elapsed = static_cast<int64_t>(now() - startTime);
    if (elapsed > 10) {
      uint64_t speed = sofar / static_cast<uint64_t>(elapsed);
      int64_t total = sofar > 0 ? truncated(static_cast<double>(elapsed) * static_cast<double>(estimatedDownloadSize) /
                                            static_cast<double>(sofar))
                                : 0;
      int64_t remaining = total - elapsed;
      row = countText + " (" + sizeText + ") - " + MiscUtils::formatFileSize(speed) + "/s";
      std::string info = fillPlaceholder(LS::kTotalProgressInfo(""), "{elapsed}", MiscUtils::SecondsToTime(elapsed));
      info = fillPlaceholder(info, "{estimated_total_time}", MiscUtils::SecondsToTime(total));
      info = fillPlaceholder(info, "{estimated_remain_time}", MiscUtils::SecondsToTime(remaining));
      lblExtra_->setText(q(info));
    }
  }
  lblProgress_->setText(q(row));
}

void UpdaterWindow::MyDownloader_DownloadComplete(int64_t status, const fs::path& file) {
  // A finished answer counts only when it is the file the list describes, so
  // that no error page or damaged copy is ever installed.
  const FileInfo& info = downloadList.at(static_cast<size_t>(downloadIndex));
  bool answered = status == 200 || status == 400;
  if (!answered || !equalsIgnoringCase(downloader_.bodyMd5(), info.hash)) {
    DownloadFileError(file, status);
    return;
  }
  // Only now does the file take its staged name. The way there was checked
  // when the request began; it is checked again, since the user may have
  // changed it meanwhile.
  std::error_code ec;
  if (!MiscUtils::reachableWithoutLinks(App().workPath, info.destFileName) ||
      (fs::rename(file, info.destFileName, ec), ec)) {
    if (ec) plat::log("Errore move: " + file.string() + " -> " + info.destFileName + ": " + ec.message());
    fs::remove_all(file, ec);
    DownloadFileRefused(info.destFileName);
    return;
  }
  DownloadFileDone(info.destFileName);
}

void UpdaterWindow::DownloadFileDone(const fs::path& file) {
  downloadIndex += 1;
  std::error_code ec;
  // Only what the download wrote counts, never what a link leads to.
  uintmax_t length = fs::is_regular_file(fs::symlink_status(file, ec)) ? fs::file_size(file, ec) : 0;
  totalDownloadedSize += ec ? 0 : length;
  partProgressBar_->setValue(100);
  downloader_.retry = 0;
  if (downloadIndex == static_cast<int64_t>(downloadList.size())) {
    progressBar_->setValue(100);
    DownloadFilesDone();
    return;
  }
  QPointer<UpdaterWindow> self(this);
  plat::callLater(1, [self] {
    if (self) self->DownloadFile();
  });
}

void UpdaterWindow::DownloadFileError(const fs::path& file, int64_t status) {
  downloader_.retry += 1;
  std::error_code ec;
  fs::remove_all(file, ec);
  if (downloader_.retry > 3) {
    const fs::path target = downloadList.at(static_cast<size_t>(downloadIndex)).destFileName;
    outcome_.leftOutAndSaid(target.string(), fillPlaceholder(LS::kUpdaterDownloadError(""), "{name}",
                                                             target.filename().string()) +
                                                 "\n\nStatus Code: " + std::to_string(status));
    DownloadFileDone(file);
    return;
  }
  QPointer<UpdaterWindow> self(this);
  plat::callLater(1, [self] {
    if (self) self->DownloadFile();
  });
}

void UpdaterWindow::DownloadFileRefused(const fs::path& file) {
  outcome_.leftOutAndSaid(file.string(),
                          fillPlaceholder(LS::kUpdaterDownloadError(""), "{name}", file.filename().string()));
  // Done with nothing written, so nothing of what stands there is counted.
  DownloadFileDone({});
}

void UpdaterWindow::MyDownloader_Error(int64_t code) { DownloadFileErrorFatal(code); }

void UpdaterWindow::DownloadFileErrorFatal(int64_t code) {
  // The request has ended: what it received is of no use to any later run.
  std::error_code ec;
  fs::remove_all(receivingFile(), ec);
  plat::msgBox(LS::kConnectionError("") + "\n\nStatus Code: " + std::to_string(code));
  plat::quit();
}

void UpdaterWindow::DownloadFilesDone() {
  partProgressBar_->hide();
  lblPartProgress_->hide();
  lblExtra_->clear();
  MoveFiles();
}

// --- Install phase and commit --------------------------------------------------

void UpdaterWindow::MoveFiles() {
  // No download is under way: what a stopped one left goes.
  std::error_code ec;
  fs::remove_all(receivingFile(), ec);
  startPhaseTimer(&UpdaterWindow::WatchMoveFiles);
  moveWorker_.Start();
}

void UpdaterWindow::WatchMoveFiles() {
  bool finished = !moveWorker_.IsRunning();
  lblStatus_->setText(q(moveWorker_.statusText()));
  lblProgress_->setText(q(moveWorker_.progresText()));
  int64_t total = moveWorker_.total();
  if (progressBar_->maximum() != total) progressBar_->setMaximum(static_cast<int>(std::min<int64_t>(total, INT32_MAX)));
  setBar(progressBar_, moveWorker_.progress());
  if (!finished) return;
  stopPhaseTimer();
  // An install that an error ended is never committed.
  if (!moveWorker_.Completed()) return;
  MoveFilesDone(total);
}

void UpdaterWindow::MoveFilesDone(int64_t total) {
  lblProgress_->setText(q(LS::kMoveFilesDone("")));
  setBar(progressBar_, total);
  // A run that left a file out records nothing, so that the next start
  // takes it up.
  CommitUpdate(outcome_.complete());
}

void UpdaterWindow::CommitUpdate(bool record) {
  if (record) {
    remoteBuild = AppUtils::getBuildFromRemoteFile();
    fs::path remote = App().workPath / kRemoteList;
    fs::path local = App().workPath / kLocalList;
    std::error_code ec;
    if (!fs::exists(remote, ec)) {
      plat::msgBox("Lista remota non esiste. Errore durante commit");
      plat::quit();
    }
    // Each file is replaced whole, the build after the list and the record
    // last: a start that reads the new build finds its list complete, one
    // that reads the old build does the update again, and until the build is
    // written the record keeps the install's mode.
    if (!MiscUtils::copyFileAtomically(remote, local)) {
      throw plat::IOException("IOException: cannot copy " + remote.string() + " to " + local.string());
    }
    // A list without a build records its empty build too: a build recorded
    // before belongs to other files. An empty build matches no list, so later
    // starts ask again and find every file in place.
    if (MiscUtils::writeFileAtomically(App().fileLocalBuild, remoteBuild)) {
      InstallRecord::remove();
    } else {
      plat::msgBox("Errore durante commit");
    }
  }
  Close();
  App().LaunchMainProgram();
}

void UpdaterWindow::bttStop_Action() {
  Close();
  plat::quit();
}
