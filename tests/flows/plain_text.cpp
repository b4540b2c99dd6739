// Names, paths, server texts and command output are shown as they are, never
// read as markup.
#include <QLabel>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <memory>

#include "app/SplashWindow.h"
#include "java/JavaInstallWindow.h"
#include "platform/Dialogs.h"
#include "server/LoginWindow.h"
#include "support/Support.h"
#include "updater/UpdaterWindow.h"

namespace {

const std::string kMarkup = "lf<i>it</i> & <b>co</b>";

class PlainText : public test::LauncherTest {
 protected:
  test::DialogDriver dialogs;
};

TEST_F(PlainText, MessageBoxesAndDialogs) {
  struct Shown {
    std::string text;
    Qt::TextFormat format;
  };
  std::vector<Shown> labels;
  dialogs.onDialog = [&](QWidget* box) {
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
      if (auto* l = box->findChild<QLabel*>(name)) labels.push_back({l->text().toStdString(), l->textFormat()});
    }
  };
  plat::msgBox("Impossibile creare il percorso: /Apps/" + kMarkup);
  plat::MessageDialog ask;
  ask.Message = kMarkup;
  ask.Explanation = "Server: " + kMarkup;
  ask.ActionCaption = "Si";
  ask.ShowModal();

  const std::string expected[] = {"Impossibile creare il percorso: /Apps/" + kMarkup, kMarkup, "Server: " + kMarkup};
  ASSERT_EQ(labels.size(), std::size(expected));
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(labels[i].text, expected[i]);
    EXPECT_EQ(labels[i].format, Qt::PlainText) << expected[i];
  }
}

TEST_F(PlainText, EveryLabelOfTheWindows) {
  folder.writeStartXml();
  std::vector<std::unique_ptr<QWidget>> windows;
  windows.emplace_back(new LoginWindow());
  windows.emplace_back(new UpdaterWindow());
  windows.emplace_back(new JavaInstallWindow());
  QWidget* splash = SplashWindow();
  int checked = 0;
  for (QWidget* w : {windows[0].get(), windows[1].get(), windows[2].get(), splash}) {
    for (QLabel* l : w->findChildren<QLabel*>()) {
      if (!l->pixmap().isNull()) continue;  // a picture
      EXPECT_EQ(l->textFormat(), Qt::PlainText) << w->objectName().toStdString() << " " << l->objectName().toStdString();
      ++checked;
    }
  }
  EXPECT_GE(checked, 7);
}

}  // namespace
