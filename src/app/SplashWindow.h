#pragma once
// The start window: a wheel and a line of text while the launcher gets ready.
#include <QLabel>

#include "platform/Widgets.h"
#include "platform/Window.h"

class SplashWindowClass : public plat::Window {
  Q_OBJECT
 public:
  SplashWindowClass();
  const char* kind() const override { return "SplashWindow"; }

  plat::ProgressWheel* ProgressWheel1() const { return wheel_; }
  QLabel* Label1() const { return label_; }
  // The 500 x 100 area that holds the controls (below the menu bar).
  QWidget* contentArea() const { return content_; }

  void Event_Open();
  void Dispatch();

 private:
  void Layout();
  void CreateControls();
  QWidget* content_ = nullptr;
  plat::ProgressWheel* wheel_ = nullptr;
  QLabel* label_ = nullptr;
};

// The open start window, or a new one, opened.
SplashWindowClass* SplashWindow();
