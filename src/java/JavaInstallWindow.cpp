#include "java/JavaInstallWindow.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QShortcut>

#include <algorithm>

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "platform/Application.h"
#include "platform/Errors.h"
#include "text/LocalizedStrings.h"
#include "util/AppPictures.h"
#include "util/AppUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 146;
constexpr int kLogoSide = 48;

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

JavaInstallWindow::JavaInstallWindow() {
  setObjectName("JavaInstallWindow");
  setAttribute(Qt::WA_DeleteOnClose, false);
  Layout();
  CreateControls();
}

JavaInstallWindow::~JavaInstallWindow() = default;

void JavaInstallWindow::Layout() {
  setDocumentFrame("Installazione Java", false);
  resize(kWidth, kHeight);
}

void JavaInstallWindow::CreateControls() {
  status_ = new QLabel(this);
  status_->setObjectName("lblStatus");
  status_->setTextFormat(Qt::PlainText);
  status_->setText("Status");
  QFont small = status_->font();
  small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);  // the system's small size
  status_->setFont(small);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  status_->setWordWrap(false);
  status_->setTextInteractionFlags(Qt::NoTextInteraction);
  status_->setAttribute(Qt::WA_TranslucentBackground);

  bar_ = new QProgressBar(this);
  bar_->setObjectName("ProgressBar1");
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);

  wheel_ = new plat::ProgressWheel(this);
  wheel_->setObjectName("cInstallProgress");
  wheel_->setGeometry(20, 101, 25, 25);

  auto* logo = new QLabel(this);
  logo->setObjectName("Canvas1");
  logo->setGeometry(20, 20, kLogoSide, kLogoSide);
  logo->setFocusPolicy(Qt::NoFocus);
  logo->setAttribute(Qt::WA_TranslucentBackground);
  plat::Picture pic = java_logo();
  if (pic.valid()) {
    // The picture is drawn at twice the size for sharp screens.
    const qreal ratio = std::max<qreal>(devicePixelRatioF(), 1.0);
    QPixmap pm = QPixmap::fromImage(static_cast<const QImage*>(pic.image())
                                        ->scaled(QSize(kLogoSide, kLogoSide) * ratio, Qt::KeepAspectRatio,
                                                 Qt::SmoothTransformation));
    pm.setDevicePixelRatio(ratio);
    logo->setPixmap(pm);
  }
  logo_ = logo;

  cancelButton_ = new QPushButton(qs(LocalizedStrings::kButtonCancel("")), this);
  cancelButton_->setObjectName("PushButton1");
  cancelButton_->setAutoDefault(false);
  cancelButton_->setDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, [this] { plat::guard([this] { PushButton1_Action(); }); });
  auto* escape = new QShortcut(QKeySequence::Cancel, this);
  connect(escape, &QShortcut::activated, cancelButton_, &QPushButton::click);

  Downloader.onProgress = [this](int64_t received, int64_t total) { Downloader_ReceiveProgress(received, total); };
  Downloader.onComplete = [this](int status) { Downloader_DownloadComplete(status); };
  // A download that cannot be made ends the installation as failed.
  Downloader.onError = [this](int) { Finish(false); };

  placeControls(width(), height());
}

void JavaInstallWindow::placeControls(int w, int h) {
  // Label and bar follow the right edge, the button the right and bottom.
  status_->setGeometry(80, 20, w - 100, 43);
  bar_->setGeometry(20, 75, w - 40, 20);
  cancelButton_->setGeometry(w - 100, h - 40, 80, 20);
}

void JavaInstallWindow::resizeEvent(QResizeEvent* e) {
  plat::Window::resizeEvent(e);
  placeControls(e->size().width(), e->size().height());
}

void JavaInstallWindow::closeEvent(QCloseEvent* e) {
  // The close box ends the window without setting either result field.
  e->accept();
  plat::guard([this] { EndModal(); });
}

void JavaInstallWindow::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  show();
  Event_Open();
  if (!ended_ && !plat::quitting()) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  // Counted as closed only now, so automatic quitting cannot end the launcher
  // while the caller still has work to do.
  Close();
  if (plat::quitting()) throw plat::QuitSignal{};
}

void JavaInstallWindow::EndModal() {
  if (ended_) return;
  ended_ = true;
  Downloader.Cancel();
  // Whole or cut short, the image is of no use once the window has ended.
  std::error_code ec;
  if (!dmgFile.empty()) fs::remove_all(dmgFile, ec);
  hide();
  if (loop_) {
    loop_->quit();
  } else {
    Close();
  }
}

void JavaInstallWindow::setStatus(const std::string& text) { status_->setText(qs(text)); }

void JavaInstallWindow::Event_Open() {
  App().AutoQuit = true;
  bar_->hide();
  wheel_->hide();
  Process();
}

void JavaInstallWindow::Process() {
  dmgFile = fs::path(AppUtils::getUpdatesPath().string() + "/" + kImageName);
  plat::runShell(detachCommand());  // a volume left by an earlier attempt
  const std::string url = configValue("net", "java_installer");
  // Whatever stands there goes, a link as a link.
  std::error_code ec;
  fs::remove_all(dmgFile, ec);
  setStatus(fillPlaceholder(LocalizedStrings::kJavaProcess(""), "{name}", kImageName));
  bar_->show();
  Downloader.Get(url, dmgFile);
}

void JavaInstallWindow::Downloader_ReceiveProgress(int64_t received, int64_t total) {
  if (cancel || total <= 0) return;
  const float percent = static_cast<float>(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  bar_->setValue(static_cast<int>(std::clamp(percent, 0.0f, 100.0f)));
}

void JavaInstallWindow::Downloader_DownloadComplete(int status) {
  // An error page is not an installer image: it is never mounted.
  if (status != 200) {
    Finish(false);
    return;
  }
  InstallerDownloaded();
}

void JavaInstallWindow::InstallerDownloaded() {
  setStatus(LocalizedStrings::kJavaInstalling(""));
  bar_->hide();
  QPointer<JavaInstallWindow> self(this);
  plat::callLater(kInstallDelayMs, [self] {
    if (self && !self->ended_) self->Install();
  });
}

void JavaInstallWindow::Install() {
  wheel_->show();
  wheel_->move(80, 75);
  setStatus(LocalizedStrings::kMountDisk(""));
  plat::runShell(attachCommand(dmgFile));
  mounted_ = true;
  // The package runs with administrator rights: only when its signature holds.
  if (plat::runShell(checkSignatureCommand()).exitCode != 0) {
    Finish(false);
    return;
  }
  setStatus(LocalizedStrings::kJavaInstall(""));
  Shell1.start(installerCommand(), [this](const plat::ShellResult& r) { Shell1_Completed(r); });
}

void JavaInstallWindow::Shell1_Completed(const plat::ShellResult& result) {
  if (ended_) return;
  InstallDone(result.output);
}

void JavaInstallWindow::InstallDone(const std::string& output) {
  Finish(findIgnoringCase(output, "error") == std::string::npos);
}

void JavaInstallWindow::Finish(bool installed) {
  if (ended_) return;
  wheel_->hide();
  bar_->hide();
  setStatus(LocalizedStrings::kCleaning(""));
  if (mounted_) {
    plat::runShell(detachCommand());
    mounted_ = false;
  }
  if (installed) {
    setStatus(LocalizedStrings::kJavaInstallDone(""));
    isInstalled = true;
  } else {
    setStatus(LocalizedStrings::kJavaInstallError(""));
  }
  EndModal();
}

void JavaInstallWindow::PushButton1_Action() {
  cancel = true;
  EndModal();
}

std::string JavaInstallWindow::detachCommand() {
  std::string volume;
  for (char c : std::string(kVolumeName)) {
    if (c == ' ') volume += '\\';
    volume += c;
  }
  return "hdiutil detach /Volumes/" + volume + "/";
}

std::string JavaInstallWindow::attachCommand(const fs::path& image) {
  return "hdiutil attach " + plat::shellQuote(image.string());
}

std::string JavaInstallWindow::packagePath() {
  return std::string("/Volumes/") + kVolumeName + "/" + kVolumeName + ".pkg";
}

std::string JavaInstallWindow::checkSignatureCommand() {
  return "pkgutil --check-signature " + plat::shellQuote(packagePath());
}

std::string JavaInstallWindow::installerCommand() {
  return "osascript -e 'do shell script \"sudo installer -verbose -package \\\"" + packagePath() +
         "\\\" -target /\" with administrator privileges'";
}
