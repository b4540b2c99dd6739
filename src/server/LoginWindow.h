#pragma once
// Asks for a user name and a password, logs the user in with the server and
// hands over to the update run.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/Widgets.h"
#include "platform/Window.h"

class LoginWindow : public plat::Window {
  Q_OBJECT
 public:
  LoginWindow();
  const char* kind() const override { return "LoginWindow"; }

  QLineEdit* txtUser() const { return txtUser_; }
  QLineEdit* txtPass() const { return txtPass_; }
  QPushButton* bttOk() const { return bttOk_; }
  QPushButton* CloseButton() const { return closeButton_; }
  plat::ProgressWheel* ProgressWheel1() const { return wheel_; }
  QLabel* lblWait() const { return lblWait_; }

  void bttOk_Action();
  void CloseButton_Action();
  void Event_Open();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Layout();
  void CreateControls();
  bool isServerResponseOK();
  void processLogin();
  void doPostLogin();
  bool FormValidate();
  void EnableWindowButtons(bool enable);
  void requestLogin();

  QLineEdit* txtUser_ = nullptr;
  QLineEdit* txtPass_ = nullptr;
  QPushButton* bttOk_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  plat::ProgressWheel* wheel_ = nullptr;
  QLabel* lblWait_ = nullptr;
};
