#include "java/JavaInstallWindow.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QShortcut>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "platform/Application.h"
#include "platform/Errors.h"
#include "platform/Log.h"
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
  // Where a quit, not the window, ended the loop, the window ends now too.
  EndModal();
  // Counted as closed only now, so automatic quitting cannot end the launcher
  // while the caller still has work to do.
  Close();
  if (plat::quitting()) throw plat::QuitSignal{};
}

void JavaInstallWindow::EndModal() {
  if (ended_) return;
  ended_ = true;
  hide();
  Downloader.Cancel();
  // However the window ends, nothing it mounted stays mounted: with
  // -nobrowse the Finder never shows the volume, and the next attach would
  // mount the image a second time.
  Detach();
  // Whole or cut short, the image is of no use once the window has ended.
  std::error_code ec;
  if (!dmgFile.empty()) fs::remove_all(dmgFile, ec);
  if (loop_) {
    loop_->quit();
  } else {
    Close();
  }
}

void JavaInstallWindow::Detach() {
  if (mountPoint_.empty()) return;
  const plat::ShellResult detached = plat::runShell(detachCommand(mountPoint_));
  // Refused while the installer, still running after a cancel, reads the
  // volume; it then stays mounted until the Mac restarts.
  if (detached.exitCode != 0) plat::log("Errore detach: " + mountPoint_ + ": " + detached.output);
  mountPoint_.clear();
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
  plat::runShell(detachCommand(std::string("/Volumes/") + kVolumeName));  // left by an earlier attempt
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
  const plat::ShellResult attached = plat::runShell(attachCommand(dmgFile));
  // What was mounted is detached at the end, even after a failed attach.
  mountPoint_ = mountPointIn(attached.output);
  if (attached.exitCode != 0 || mountPoint_.empty()) {
    Finish(false);
    return;
  }
  // The package runs with administrator rights: only when its signature holds.
  const fs::path package = onePackageIn(mountPoint_);
  if (package.empty() || plat::runShell(checkSignatureCommand(package)).exitCode != 0) {
    Finish(false);
    return;
  }
  setStatus(LocalizedStrings::kJavaInstall(""));
  Shell1.start(installerCommand(package), [this](const plat::ShellResult& r) { Shell1_Completed(r); });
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
  Detach();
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

namespace {

// A name as one shell word, each character the shell would act on behind a
// backslash: /Volumes/JDK\ 8\ Update\ 161.
std::string backslashed(const std::string& name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u) && !std::strchr("/._-+,:@%=", c)) out += '\\';
    out += c;
  }
  return out;
}

// Every `what` in text behind a backslash.
std::string escaped(const std::string& text, const char* what) {
  std::string out;
  for (char c : text) {
    if (c != '\0' && std::strchr(what, c)) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string JavaInstallWindow::mountPointIn(const std::string& attachOutput) {
  // Each device line reads "<device>\t<content>\t<mount point>", the columns
  // padded with blanks; only a mounted volume fills the last one. Other lines
  // (the image's checksums) have no such columns.
  size_t from = 0;
  while (from < attachOutput.size()) {
    size_t end = attachOutput.find('\n', from);
    if (end == std::string::npos) end = attachOutput.size();
    std::string line = attachOutput.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find('\t');
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    const std::string mount = line.substr(second + 1);
    if (mount.size() > 1 && mount[0] == '/' && mount.find('\0') == std::string::npos) return mount;
  }
  return "";
}

fs::path JavaInstallWindow::onePackageIn(const fs::path& volume) {
  fs::path found;
  int packages = 0;
  std::error_code ec;
  for (fs::directory_iterator it(volume, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Hidden names are no package the user would see.
    if (name.empty() || name[0] == '.' || !endsWithIgnoringCase(name, ".pkg")) continue;
    found = it->path();
    ++packages;
  }
  // A link could lead anywhere: never installed.
  if (ec || packages != 1 || fs::is_symlink(fs::symlink_status(found, ec))) return {};
  return found;
}

std::string JavaInstallWindow::detachCommand(const std::string& mountPoint) {
  return "hdiutil detach " + backslashed(mountPoint) + "/";
}

std::string JavaInstallWindow::attachCommand(const fs::path& image) {
  // -nobrowse: the Finder does not open the volume on the user's screen.
  return "hdiutil attach -nobrowse " + plat::shellQuote(image.string());
}

std::string JavaInstallWindow::checkSignatureCommand(const fs::path& package) {
  return "pkgutil --check-signature " + plat::shellQuote(package.string());
}

std::string JavaInstallWindow::installerCommand(const fs::path& package) {
  // Three readers in turn: the shell that osascript runs, the script's
  // string, then this shell (the script between single quotes).
  const std::string command = "sudo installer -verbose -package " + plat::shellQuote(package.string()) + " -target /";
  const std::string script = "do shell script \"" + escaped(command, "\\\"") + "\" with administrator privileges";
  std::string quoted;
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "osascript -e '" + quoted + "'";
}
