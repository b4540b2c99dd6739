// The login window driven through its real widgets against a local server
// that checks the request's signature.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/Application.h"
#include "platform/Md5.h"
#include "platform/Window.h"
#include "platform/Xml.h"
#include "server/LoginWindow.h"
#include "server/User.h"
#include "support/Support.h"
#include "text/LocalizedStrings.h"
#include "util/MiscUtils.h"

namespace {

using namespace test;

// Answers "loginUser" with a set body when the request carries the
// application signature; an unsigned request gets 403 and no body.
class LoginServer {
 public:
  LoginServer() {
    svr_.Get("/server.php", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string mac = plat::md5Hex("loginUser" + std::string("KoLvu.1748"));
      bool signedOk = req.get_param_value("t") == "loginUser" && req.get_param_value("mac") == mac &&
                      req.get_param_value("l") == "live" && !req.has_param("uid");
      std::lock_guard<std::mutex> lock(mu_);
      if (!signedOk) {
        res.status = 403;
        return;
      }
      if (params_.empty()) firstAt_ = std::chrono::steady_clock::now();
      params_.push_back(req.get_param_value("p"));
      res.set_content(answer_, "text/xml");
    });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    // stop() before the loop runs would be lost and the join would hang.
    for (int i = 0; i < 5000 && !svr_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoginServer() { shutdown(); }
  void shutdown() {
    svr_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(const std::string& body) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = body;
  }
  // The decoded p of each signed request.
  std::vector<std::string> params() const {
    std::lock_guard<std::mutex> lock(mu_);
    return params_;
  }
  std::chrono::steady_clock::time_point firstRequestAt() const {
    std::lock_guard<std::mutex> lock(mu_);
    return firstAt_;
  }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::string answer_;
  std::vector<std::string> params_;
  std::chrono::steady_clock::time_point firstAt_;
};

// Records the hand-over instead of running the update road.
struct TestApp : app::App {
  int updaterCalls = 0;
  bool windowsClosedAtHandover = false;
  bool quittingAtHandover = false;
  void LaunchUpdater() override {
    ++updaterCalls;
    windowsClosedAtHandover = plat::Window::openCount() == 0;
    quittingAtHandover = plat::quitting();
  }
};

const std::string kUserAnswer =
    "<answer><result>ok</result><user><user_id>42</user_id><username>tester</username><mail>a&amp;b</mail>"
    "</user></answer>";

void press(QWidget* w, Qt::Key key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &down);
}

class LoginFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    tools.stub("ping", "", 0);
    folder.writeStartXml(server.url());
    folder.makeMainProgram();
    app->setExecutableFile(folder.executable());
  }

  // Starts the launcher without a stored user and waits for the login window.
  LoginWindow* open() {
    app::lateStartup(*app);
    LoginWindow* found = nullptr;
    waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* l = qobject_cast<LoginWindow*>(w)) found = l;
      }
      return found || plat::quitting();
    });
    return found;
  }

  void submit(LoginWindow* w, const std::string& user, const std::string& pass) {
    w->txtUser()->setText(QString::fromStdString(user));
    w->txtPass()->setText(QString::fromStdString(pass));
    w->bttOk()->click();
  }

  static void expectFormUsable(LoginWindow* w) {
    EXPECT_TRUE(w->isOpen());
    EXPECT_TRUE(w->txtUser()->isEnabled());
    EXPECT_TRUE(w->txtPass()->isEnabled());
    EXPECT_TRUE(w->bttOk()->isEnabled());
    EXPECT_FALSE(w->lblWait()->isVisibleTo(w));
    EXPECT_FALSE(w->ProgressWheel1()->isVisibleTo(w));
  }

  fs::path userXml() const { return folder.root() / "Settings/Info/user.xml"; }

  TempDir tmp;
  LauncherFolder folder{tmp.path() / "launcher"};
  Tools tools{tmp.path() / "bin"};
  LoginServer server;
  DialogDriver dialogs;
  std::unique_ptr<TestApp> app = std::make_unique<TestApp>();
};

TEST_F(LoginFlow, OpensInPlaceOfTheStartWindowWithAMaskedPasswordAndNoWaitRow) {
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(plat::Window::openCount(), 1);  // the start window is closed
  EXPECT_EQ(w->txtPass()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(w->txtUser()->text().isEmpty());
  expectFormUsable(w);
  // The user name has no length limit.
  w->txtUser()->setText(QString(40000, 'u'));
  EXPECT_EQ(w->txtUser()->text().size(), 40000);
  EXPECT_EQ(tools.calls("ping").size(), 1u);
}

struct Control {
  const char* name;
  QRect geometry;
  const char* text;  // cue text of a field, caption, label text
};

const Control kLayout[] = {
    {"txtUser", {20, 20, 300, 40}, "Username"},
    {"txtPass", {20, 72, 300, 40}, "Password"},
    {"bttOk", {240, 156, 80, 20}, "Login"},
    {"CloseButton", {20, 156, 80, 20}, "Chiudi"},
    {"ProgressWheel1", {20, 124, 20, 20}, ""},
    {"lblWait", {48, 124, 272, 20}, "Login in corso. Attendere ..."},
};

TEST_F(LoginFlow, TitleSizeCentringLayoutAndTabOrder) {
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "Login");
  EXPECT_EQ(w->size(), QSize(340, 196));
  EXPECT_EQ(w->minimumSize(), QSize(64, 64));
  EXPECT_EQ(w->maximumSize(), QSize(32000, 32000));
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  ASSERT_NE(screen.size(), w->size());
  EXPECT_EQ(w->pos(), QPoint(static_cast<int>((screen.width() - 340) / 2.0),
                             static_cast<int>((screen.height() - 196) / 2.0)));
  for (const Control& c : kLayout) {
    SCOPED_TRACE(c.name);
    auto* widget = w->findChild<QWidget*>(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.geometry);
    QString text;
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
      text = field->placeholderText();
      EXPECT_TRUE(field->text().isEmpty());
      EXPECT_EQ(field->alignment(), Qt::AlignCenter);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      text = label->text();
    }
    EXPECT_EQ(text.toStdString(), c.text);
  }
  std::vector<std::string> tabOrder;
  QWidget* at = w->txtUser();
  do {
    if (at->focusPolicy() & Qt::TabFocus) tabOrder.push_back(at->objectName().toStdString());
    at = at->nextInFocusChain();
  } while (at != w->txtUser() && tabOrder.size() < 10);
  EXPECT_EQ(tabOrder, (std::vector<std::string>{"txtUser", "txtPass", "bttOk", "CloseButton"}));
}

TEST_F(LoginFlow, AcceptedLoginStoresTheUserRecordThenHandsOver) {
  server.answer(kUserAnswer);
  LogCapture log;
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  const auto pressed = std::chrono::steady_clock::now();
  submit(w, "tester", "s3cret");
  // Waiting for the deferred request: form disabled, wait row shown.
  EXPECT_TRUE(server.params().empty());
  EXPECT_FALSE(w->bttOk()->isEnabled());
  EXPECT_FALSE(w->txtUser()->isEnabled());
  EXPECT_TRUE(w->lblWait()->isVisible());
  EXPECT_TRUE(w->ProgressWheel1()->isVisible());
  EXPECT_TRUE(w->CloseButton()->isEnabled());

  ASSERT_TRUE(waitUntil([&] { return app->updaterCalls > 0; }));
  EXPECT_EQ(app->updaterCalls, 1);
  EXPECT_TRUE(app->windowsClosedAtHandover);
  EXPECT_FALSE(app->quittingAtHandover);
  EXPECT_TRUE(dialogs.seen().empty());
  EXPECT_EQ(server.params(), std::vector<std::string>{"u=tester&p=s3cret"});
  // Half a second passes between the press and the request.
  EXPECT_GE(server.firstRequestAt() - pressed, std::chrono::milliseconds(450));

  std::map<std::string, std::string> want{{"user_id", "42"}, {"username", "tester"}, {"mail", "a&b"}};
  ASSERT_TRUE(app->user && app->user->checkUser());
  EXPECT_EQ(*app->user->userData, want);
  plat::XmlDocument stored;
  ASSERT_TRUE(stored.LoadXmlFile(userXml()));
  EXPECT_EQ(MiscUtils::xmlToDictionary(stored.Root()), want);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

struct ResultCase {
  const char* result;
  bool accepted;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.result; }

class LoginResult : public LoginFlow, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(LoginResult, OnlyOkInAnyCaseIsAccepted) {
  server.answer(std::string("<r><result>") + GetParam().result + "</result></r>");
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  bool formUsableAtMessage = false;
  dialogs.onDialog = [&](QWidget*) { formUsableAtMessage = w->bttOk()->isEnabled() && !w->lblWait()->isVisibleTo(w); };
  submit(w, "tester", "secret");
  ASSERT_TRUE(waitUntil([&] { return app->updaterCalls > 0 || !dialogs.seen().empty(); }));
  if (GetParam().accepted) {
    EXPECT_EQ(app->updaterCalls, 1);
    EXPECT_TRUE(dialogs.seen().empty());
    // No user element: nothing is stored.
    EXPECT_FALSE(app->user->checkUser());
    EXPECT_FALSE(fs::exists(userXml()));
  } else {
    EXPECT_EQ(app->updaterCalls, 0);
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].text, LocalizedStrings::kLoginAuthError(""));
    EXPECT_TRUE(formUsableAtMessage);  // the form comes back before the message
    ASSERT_TRUE(waitUntil([&] { return w->bttOk()->isEnabled(); }));
    expectFormUsable(w);
    EXPECT_EQ(w->txtUser()->text(), "tester");
    EXPECT_EQ(w->txtPass()->text(), "secret");
    EXPECT_FALSE(plat::quitting());
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, LoginResult,
                         ::testing::Values(ResultCase{"ok", true}, ResultCase{"OK", true}, ResultCase{"Ok", true},
                                           ResultCase{"yes", false}, ResultCase{"1", false}),
                         [](const auto& info) { return std::string("Result_") + info.param.result; });

TEST_F(LoginFlow, RejectedLoginCanBeCorrectedAndSentAgain) {
  server.answer("<r><result>no</result></r>");
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  submit(w, "tester", "wrong");
  ASSERT_TRUE(waitUntil([&] { return dialogs.seen().size() == 1 && w->bttOk()->isEnabled(); }));
  server.answer(kUserAnswer);
  submit(w, "tester", "right");
  ASSERT_TRUE(waitUntil([&] { return app->updaterCalls > 0; }));
  EXPECT_EQ(server.params(), (std::vector<std::string>{"u=tester&p=wrong", "u=tester&p=right"}));
  EXPECT_TRUE(fs::exists(userXml()));
}

struct UnusableCase {
  const char* name;
  const char* body;
  bool serverDown;
};

void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusableAnswer : public LoginFlow, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableAnswer, ShowsTheServerErrorAndQuits) {
  server.answer(GetParam().body);
  if (GetParam().serverDown) server.shutdown();
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  submit(w, "tester", "secret");
  ASSERT_TRUE(waitUntil([] { return plat::quitting(); }));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text, LocalizedStrings::kLoginServerError(""));
  EXPECT_EQ(app->updaterCalls, 0);
  EXPECT_FALSE(fs::exists(userXml()));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnusableAnswer,
    ::testing::Values(UnusableCase{"EmptyBody", "", false}, UnusableCase{"ServerDown", "", true},
                      UnusableCase{"NotXml", "ok", false}, UnusableCase{"Truncated", "<r><result>ok</result>", false},
                      UnusableCase{"NoResult", "<r><status>ok</status><user><user_id>1</user_id></user></r>", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginFlow, OfflineAtOpeningClosesTheWindowShowsTwoParagraphsAndQuits) {
  tools.stub("ping", "", 1);
  bool windowOpenAtMessage = true;
  dialogs.onDialog = [&](QWidget*) { windowOpenAtMessage = plat::Window::openCount() > 0; };
  open();
  ASSERT_TRUE(waitUntil([] { return plat::quitting(); }));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text, "Connessione mancante.\n\nImpossibile proccedere");
  EXPECT_FALSE(windowOpenAtMessage);
  EXPECT_TRUE(server.params().empty());
}

TEST_F(LoginFlow, OfflineAtTheRequestShowsTwoLinesOverTheDisabledFormAndQuits) {
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  tools.stub("ping", "", 1);
  bool formDisabledAtMessage = false;
  dialogs.onDialog = [&](QWidget*) { formDisabledAtMessage = w->isOpen() && !w->bttOk()->isEnabled(); };
  submit(w, "tester", "secret");
  ASSERT_TRUE(waitUntil([] { return plat::quitting(); }));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text, "Connessione mancante.\nImpossibile proccedere");
  EXPECT_TRUE(formDisabledAtMessage);
  EXPECT_TRUE(server.params().empty());
  EXPECT_EQ(app->updaterCalls, 0);
}

struct FormCase {
  const char* name;
  const char* user;
  const char* pass;
  bool userError;
  bool passError;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class IncompleteForm : public LoginFlow, public ::testing::WithParamInterface<FormCase> {};

TEST_P(IncompleteForm, OneMessageAndFocusOnTheLastEmptyField) {
  const FormCase& c = GetParam();
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  QWidget* focusAtMessage = nullptr;
  dialogs.onDialog = [&](QWidget*) { focusAtMessage = w->focusWidget(); };
  submit(w, c.user, c.pass);
  ASSERT_TRUE(waitUntil([&] { return !dialogs.seen().empty(); }));
  std::string want = LocalizedStrings::kLoginValidationError("") + "\n\n";
  if (c.userError) want += LocalizedStrings::kLoginUsernameError("");
  if (c.userError && c.passError) want += "\n";
  if (c.passError) want += LocalizedStrings::kLoginPasswordError("");
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text, want);
  EXPECT_EQ(focusAtMessage, c.passError ? static_cast<QWidget*>(w->txtPass()) : w->txtUser());
  expectFormUsable(w);
  // The fields keep what was typed.
  EXPECT_EQ(w->txtUser()->text().toStdString(), c.user);
  EXPECT_FALSE(plat::quitting());
}

INSTANTIATE_TEST_SUITE_P(Fields, IncompleteForm,
                         ::testing::Values(FormCase{"BothEmpty", "", "", true, true},
                                           FormCase{"BothBlank", " \t", "  ", true, true},
                                           FormCase{"PasswordBlank", "tester", " ", false, true},
                                           FormCase{"UserBlank", "  ", "secret", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class ReturnKey : public LoginFlow, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReturnKey, SendsTrimmedFieldsWithAmpersandAndEqualsIntact) {
  server.answer(kUserAnswer);
  LogCapture log;
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  w->txtUser()->setText("  tester \t");
  w->txtPass()->setText("  p&u=x%20y  ");
  press(w->findChild<QLineEdit*>(GetParam()), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return app->updaterCalls > 0 || !dialogs.seen().empty(); }));
  EXPECT_EQ(server.params(), std::vector<std::string>{"u=tester&p=p&u=x%20y"});
  EXPECT_EQ(w->txtUser()->text(), "  tester \t");
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("p&u=x"), std::string::npos) << line;
  EXPECT_EQ(readFile(userXml()).find("p&u=x"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(InField, ReturnKey, ::testing::Values("txtUser", "txtPass"),
                         [](const auto& info) { return std::string(info.param); });

const std::string kUnhandled = "An error occurred. Please notify the author.  Stack: ";

bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

TEST_F(LoginFlow, AMissingServerKeyEndsAtTheUnhandledErrorBeforeTheConnectionTest) {
  writeFile(folder.root() / "start.xml", "<start><env><target>live</target><exec>Client</exec></env><net><wwwhost>" +
                                             server.url() + "</wwwhost></net></start>");
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  tools.stub("ping", "", 1);  // offline by the time of the request
  submit(w, "tester", "secret");
  ASSERT_TRUE(waitUntil([] { return plat::quitting(); }));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_TRUE(startsWith(dialogs.seen()[0].text, kUnhandled + "KeyNotFoundException: urlserver\n"))
      << dialogs.seen()[0].text;
  EXPECT_EQ(tools.calls("ping").size(), 1u);  // only the opening's
  EXPECT_TRUE(server.params().empty());
  EXPECT_EQ(app->updaterCalls, 0);
}

TEST_F(LoginFlow, AnUnwritableUserFileEndsAtTheUnhandledErrorWithoutHandingOver) {
  server.answer(kUserAnswer);
  writeFile(userXml() / "in-the-way", "");  // user.xml is a folder
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  submit(w, "tester", "s3cret");
  ASSERT_TRUE(waitUntil([] { return plat::quitting(); }));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_TRUE(startsWith(dialogs.seen()[0].text, kUnhandled + "IOException: "))
      << dialogs.seen()[0].text;
  EXPECT_EQ(server.params().size(), 1u);
  EXPECT_EQ(app->updaterCalls, 0);
  EXPECT_FALSE(app->user->checkUser());
  EXPECT_TRUE(fs::is_directory(userXml()));
}

class Leaving : public LoginFlow, public ::testing::WithParamInterface<const char*> {};

TEST_P(Leaving, EndsTheLauncherWithoutARequest) {
  LoginWindow* w = open();
  ASSERT_NE(w, nullptr);
  w->txtUser()->setText("tester");
  w->txtPass()->setText("secret");
  if (std::string(GetParam()) == "Escape") {
    press(w->txtUser(), Qt::Key_Escape);
  } else {
    w->close();
  }
  ASSERT_TRUE(waitUntil([] { return plat::quitting(); }));
  EXPECT_FALSE(w->isOpen());
  EXPECT_TRUE(dialogs.seen().empty());
  EXPECT_TRUE(server.params().empty());
  EXPECT_EQ(app->updaterCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, Leaving, ::testing::Values("Escape", "CloseBox"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
