// The launcher's entry: the toolkit, the application object, the event loop.
#include <QApplication>

#include "app/App.h"

int main(int argc, char** argv) {
  QApplication::setApplicationName("SorvelStart");
  // The launcher reads no command-line arguments; Qt only needs the name.
  int qtArgc = 1;
  QApplication qt(qtArgc, argv);
  app::App app;
  return app.Run([&app] { app::lateStartup(app); });
}
