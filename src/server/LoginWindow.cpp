#include "server/LoginWindow.h"

#include <QKeyEvent>
#include <QPointer>

#include <limits>
#include <vector>

#include "config/AppState.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Xml.h"
#include "server/NetTools.h"
#include "server/User.h"
#include "text/LocalizedStrings.h"
#include "util/AppUtils.h"
#include "util/MiscUtils.h"
#include "util/ShellUtils.h"

namespace {
constexpr int kWidth = 340;
constexpr int kHeight = 196;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The field's text without leading and trailing white space; the field keeps
// what was typed.
std::string trimmed(const QLineEdit* field) { return field->text().trimmed().toStdString(); }

QLineEdit* makeField(QWidget* parent, const char* name, const char* cue, int top) {
  auto* f = new QLineEdit(parent);
  f->setObjectName(name);
  f->setGeometry(20, top, 300, 40);
  f->setPlaceholderText(cue);
  f->setAlignment(Qt::AlignCenter);
  f->setFrame(true);
  // Qt would cut the text at 32767 characters.
  f->setMaxLength(std::numeric_limits<int>::max());
  QFont font = f->font();
  // Mac points: one per pixel at the standard resolution.
  font.setPixelSize(26);
  f->setFont(font);
  return f;
}

QPushButton* makeButton(QWidget* parent, const char* name, const std::string& caption, int left) {
  auto* b = new QPushButton(qs(caption), parent);
  b->setObjectName(name);
  b->setGeometry(left, 156, 80, 20);
  return b;
}
}  // namespace

LoginWindow::LoginWindow() {
  setObjectName("LoginWindow");
  setAttribute(Qt::WA_DeleteOnClose, false);
  Layout();
  CreateControls();
}

void LoginWindow::Layout() {
  setDocumentFrame("Login");
  resize(kWidth, kHeight);
}

void LoginWindow::CreateControls() {
  txtUser_ = makeField(this, "txtUser", "Username", 20);
  txtPass_ = makeField(this, "txtPass", "Password", 72);
  txtPass_->setEchoMode(QLineEdit::Password);

  bttOk_ = makeButton(this, "bttOk", LocalizedStrings::kButtonLogin(""), 240);
  bttOk_->setDefault(true);
  closeButton_ = makeButton(this, "CloseButton", LocalizedStrings::kButtonClose(""), 20);

  wheel_ = new plat::ProgressWheel(this);
  wheel_->setObjectName("ProgressWheel1");
  wheel_->setGeometry(20, 124, 20, 20);

  lblWait_ = new QLabel(qs(LocalizedStrings::kLoginWait("")), this);
  lblWait_->setObjectName("lblWait");
  lblWait_->setTextFormat(Qt::PlainText);
  lblWait_->setGeometry(48, 124, 272, 20);
  lblWait_->setWordWrap(false);
  lblWait_->setAttribute(Qt::WA_TranslucentBackground);
  lblWait_->setTextInteractionFlags(Qt::NoTextInteraction);

  setTabOrder(txtUser_, txtPass_);
  setTabOrder(txtPass_, bttOk_);
  setTabOrder(bttOk_, closeButton_);

  connect(bttOk_, &QPushButton::clicked, this, [this] { plat::guard([this] { bttOk_Action(); }); });
  connect(closeButton_, &QPushButton::clicked, this, [this] { plat::guard([this] { CloseButton_Action(); }); });
}

void LoginWindow::keyPressEvent(QKeyEvent* e) {
  // Return presses the default button, Escape the cancel button, wherever the
  // focus is.
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (bttOk_->isEnabled()) bttOk_->click();
      return;
    case Qt::Key_Escape:
      closeButton_->click();
      return;
    default:
      plat::Window::keyPressEvent(e);
  }
}

void LoginWindow::bttOk_Action() { processLogin(); }

void LoginWindow::CloseButton_Action() {
  Close();
  plat::quit();
}

void LoginWindow::Event_Open() {
  AppUtils::CloseSplash();
  move(Window::centredOnMainScreen(kWidth, kHeight));
  wheel_->setVisible(false);
  lblWait_->setVisible(false);
  if (!ShellUtils::ping()) {
    Close();
    plat::msgBox("Connessione mancante.\n\nImpossibile proccedere");
    plat::quit();
  }
}

void LoginWindow::processLogin() {
  if (!FormValidate()) return;
  EnableWindowButtons(false);
  QPointer<LoginWindow> self(this);
  plat::callLater(500, [self] {
    // The close box may have closed the window meanwhile.
    if (self && self->isOpen()) self->requestLogin();
  });
}

bool LoginWindow::FormValidate() {
  std::vector<std::string> errors;
  if (trimmed(txtUser_).empty()) {
    errors.push_back(LocalizedStrings::kLoginUsernameError(""));
    txtUser_->setFocus();
  }
  if (trimmed(txtPass_).empty()) {
    errors.push_back(LocalizedStrings::kLoginPasswordError(""));
    txtPass_->setFocus();
  }
  if (errors.empty()) return true;
  std::string text = LocalizedStrings::kLoginValidationError("") + "\n\n";
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i) text += "\n";
    text += errors[i];
  }
  plat::msgBox(text);
  return false;
}

void LoginWindow::EnableWindowButtons(bool enable) {
  bttOk_->setEnabled(enable);
  txtPass_->setEnabled(enable);
  txtUser_->setEnabled(enable);
  lblWait_->setVisible(!enable);
  wheel_->setVisible(!enable);
}

void LoginWindow::requestLogin() {
  if (isServerResponseOK()) {
    doPostLogin();
  } else {
    EnableWindowButtons(true);
    plat::msgBox(LocalizedStrings::kLoginAuthError(""));
  }
}

void LoginWindow::doPostLogin() {
  Close();
  App().LaunchUpdater();
}

bool LoginWindow::isServerResponseOK() {
  std::string password = trimmed(txtPass_);
  std::string username = trimmed(txtUser_);
  // Joined raw: the request encodes the whole string once.
  std::string params = "u=" + username + "&p=" + password;
  NetTools net;
  if (!ShellUtils::ping()) {
    plat::msgBox("Connessione mancante.\nImpossibile proccedere");
    plat::quit();
  }
  std::string answer = net.getServerResponse("loginUser", params);
  if (answer.empty()) {
    plat::msgBox(LocalizedStrings::kLoginServerError(""));
    plat::quit();
  }
  plat::XmlDocument doc;
  plat::XmlNode result;
  if (doc.LoadXml(answer)) result = doc.Root().FindChild("result");
  if (!result) {
    plat::msgBox(LocalizedStrings::kLoginServerError(""));
    plat::quit();
  }
  if (qs(result.Content()).toLower() != "ok") return false;
  plat::XmlNode user = doc.Root().FindChild("user");
  if (!user) return true;
  if (!App().user) throw plat::NilObjectException("NilObjectException: no user record object");
  App().user->updateUser(MiscUtils::xmlToDictionary(user));
  return true;
}
