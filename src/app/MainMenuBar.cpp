#include "app/MainMenuBar.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "platform/Application.h"

namespace {

QAction* addItem(QMenu* menu, const char* name, const char* text, const char* shortcut) {
  auto* a = new QAction(QString::fromUtf8(text), menu);
  a->setObjectName(name);
  a->setVisible(true);
  a->setEnabled(true);
  // "Ctrl" is the Command key on macOS.
  if (shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
  menu->addAction(a);
  return a;
}

void addMenuSeparator(QMenu* menu, const char* name) {
  QAction* s = menu->addSeparator();
  s->setObjectName(name);
}

}  // namespace

MainMenuBarClass::MainMenuBarClass() {
  setObjectName("MainMenuBar");
  Untitled0();
  Untitled1();
}

void MainMenuBarClass::Untitled0() {
  QMenu* file = addMenu(QStringLiteral("&File"));
  file->setObjectName("FileMenu");
  QAction* quit = addItem(file, "FileQuit", "&Quit", "Ctrl+Q");
  quit->setMenuRole(QAction::QuitRole);
  connect(quit, &QAction::triggered, [] { plat::guard([] { plat::quit(); }); });
}

void MainMenuBarClass::Untitled1() {
  QMenu* edit = addMenu(QStringLiteral("&Edit"));
  edit->setObjectName("EditMenu");
  addItem(edit, "EditUndo", "&Undo", "Ctrl+Z");
  addMenuSeparator(edit, "EditSeparator1");
  addItem(edit, "EditCut", "Cu&t", "Ctrl+X");
  addItem(edit, "EditCopy", "&Copy", "Ctrl+C");
  addItem(edit, "EditPaste", "&Paste", "Ctrl+V");
  addItem(edit, "EditClear", "&Delete", nullptr);
  addMenuSeparator(edit, "EditSeparator2");
  addItem(edit, "EditSelectAll", "Select &All", "Ctrl+A");
}

MainMenuBarClass* MainMenuBar() {
  static QPointer<MainMenuBarClass> shared;
  if (!shared) shared = new MainMenuBarClass();
  return shared;
}
