#include "app/SplashWindow.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/MainMenuBar.h"
#include "config/AppConfig.h"
#include "config/AppState.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "server/User.h"
#include "text/LocalizedStrings.h"
#include "updater/InstallRecord.h"
#include "util/AppUtils.h"

namespace {
constexpr int kWidth = 500;
constexpr int kHeight = 100;
}  // namespace

SplashWindowClass::SplashWindowClass() {
  setObjectName("SplashWindow");
  setAttribute(Qt::WA_DeleteOnClose, false);
  Layout();
  CreateControls();
}

void SplashWindowClass::Layout() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(MainMenuBar());
  content_ = new QWidget(this);
  content_->setObjectName("content");
  content_->setFixedSize(kWidth, kHeight);
  layout->addWidget(content_);
  setDocumentFrame("Start");
}

void SplashWindowClass::CreateControls() {
  wheel_ = new plat::ProgressWheel(content_);
  wheel_->setObjectName("ProgressWheel1");
  wheel_->setGeometry(90, 34, 32, 32);
  label_ = new QLabel(content_);
  label_->setObjectName("Label1");
  label_->setTextFormat(Qt::PlainText);
  label_->setText(QString::fromStdString(LocalizedStrings::kSplashWindowTitle("")));
  label_->setGeometry(134, 34, 276, 32);
  QFont f = label_->font();
  // Sizes are in the 72-dpi points of the layout, i.e. pixels.
  f.setPixelSize(16);
  f.setBold(false);
  f.setItalic(false);
  f.setUnderline(false);
  label_->setFont(f);
  label_->setStyleSheet("color: black; background: transparent;");
  label_->setWordWrap(false);
  label_->setTextInteractionFlags(Qt::NoTextInteraction);
}

void SplashWindowClass::Event_Open() {
  QSize full = sizeHint().expandedTo(QSize(kWidth, kHeight));
  resize(full);
  move(Window::centredOnMainScreen(full.width(), full.height()));
  setWindowTitle(QString::fromStdString(App().StartTitle()));
  QPointer<SplashWindowClass> self(this);
  plat::callLater(1000, [self] {
    if (self) self->Dispatch();
  });
}

void SplashWindowClass::Dispatch() {
  // Where macOS runs a temporary read-only copy, nothing could be installed:
  // the user is told where the launcher belongs, and nothing is written.
  if (AppUtils::runsTranslocated()) {
    plat::log("Started from a temporary read-only copy: " + AppUtils::getAppPath());
    AppUtils::CloseSplash();
    plat::msgBox(fillPlaceholder(LocalizedStrings::kErrorTranslocated(""), "{name}", AppUtils::ownBundleName()));
    plat::quit();
  }
  auto config = std::make_shared<AppConfig>();
  config->loadConfig();
  App().config = config;
  // Before anything looks for the main program: an install cut short between
  // moving the installed item aside and moving the new one in left only the
  // backup. A first installation cut short stays one, even with the main
  // program already in place.
  const Interrupted interrupted = restoreBackups();
  App().user = std::make_shared<User>();
  if (!AppUtils::getMainProgramFile() || interrupted == Interrupted::Install) App().updateMode = "install";
  if (!App().user->checkUser()) {
    App().LoginUser();
  } else {
    App().CheckSelfUpdate();
  }
}

SplashWindowClass* SplashWindow() {
  static QPointer<SplashWindowClass> shared;
  if (shared && shared->isOpen()) return shared;
  shared = new SplashWindowClass();
  shared->Event_Open();
  shared->show();
  return shared;
}
