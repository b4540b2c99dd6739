#pragma once
// The menu bar the start window carries: File (Quit) and Edit.
#include <QMenuBar>

class MainMenuBarClass : public QMenuBar {
  Q_OBJECT
 public:
  MainMenuBarClass();

 private:
  void Untitled0();  // the File menu
  void Untitled1();  // the Edit menu
};

// The shared instance, created at first use.
MainMenuBarClass* MainMenuBar();
