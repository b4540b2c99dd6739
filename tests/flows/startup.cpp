// The start-up road: start window, dispatch, hand-over, quitting and the
// unhandled-error message.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <gtest/gtest.h>

#include "app/SplashWindow.h"
#include "config/AppConfig.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Picture.h"
#include "support/Support.h"
#include "util/AppUtils.h"

namespace {

namespace fs = test::fs;
const std::string kUnhandled = "An error occurred. Please notify the author.  Stack: ";

class Startup : public test::LauncherTest {
 protected:
  test::DialogDriver dialogs;
};

TEST_F(Startup, StartWindowTitleSizeCentringAndMenu) {
  SplashWindowClass* w = SplashWindow();
  EXPECT_EQ(SplashWindow(), w);  // the accessor returns the open one
  EXPECT_EQ(w->contentArea()->size(), QSize(500, 100));
  const std::string title = w->windowTitle().toStdString();
  const std::string version = std::to_string(app->MajorVersion()) + "." + std::to_string(app->MinorVersion()) + "." +
                              std::to_string(app->BugVersion()) + "." + std::to_string(app->NonReleaseVersion());
  EXPECT_EQ(title, "Start :: " + version + " " + app->BuildDateShort());
  EXPECT_FALSE(app->BuildDateShort().empty());

  QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(w->x(), static_cast<int>((screen.width() - w->width()) / 2.0));
  EXPECT_EQ(w->y(), static_cast<int>((screen.height() - w->height()) / 2.0));

  EXPECT_EQ(w->Label1()->text().toStdString(), "Verifica dei requisiti software ...");
  EXPECT_EQ(w->Label1()->geometry(), QRect(134, 34, 276, 32));
  EXPECT_EQ(w->ProgressWheel1()->geometry(), QRect(90, 34, 32, 32));

  std::vector<std::string> items;
  for (QAction* menu : w->findChild<QMenuBar*>()->actions()) {
    items.push_back(menu->text().toStdString());
    for (QAction* a : menu->menu()->actions()) {
      items.push_back(a->objectName().toStdString() + "|" + a->text().toStdString() + "|" +
                      a->shortcut().toString().toStdString());
    }
  }
  EXPECT_EQ(items, (std::vector<std::string>{"&File", "FileQuit|&Quit|Ctrl+Q", "&Edit", "EditUndo|&Undo|Ctrl+Z",
                                             "EditSeparator1||", "EditCut|Cu&t|Ctrl+X", "EditCopy|&Copy|Ctrl+C",
                                             "EditPaste|&Paste|Ctrl+V", "EditClear|&Delete|",
                                             "EditSeparator2||", "EditSelectAll|Select &All|Ctrl+A"}));
}

TEST_F(Startup, CloseSplashClosesOnlyWhenOpen) {
  SplashWindowClass* w = SplashWindow();
  AppUtils::CloseSplash();
  EXPECT_FALSE(w->isOpen());
  AppUtils::CloseSplash();  // nothing left to close
}

void storeUser(const test::LauncherFolder& f) {
  test::writeFile(f.root() / "Settings/Info/user.xml",
                  "<user><user_id>7</user_id><username>anna</username></user>");
}

TEST_F(Startup, StoredUserOfflineOpensTheMainProgramAtOnce) {
  folder.writeStartXml();
  folder.makeMainProgram();
  storeUser(folder);
  tools.stub("ping", "", 1);
  tools.stub("open");
  tools.stub("java", "java version \"1.8.0_161\"\n");
  ASSERT_TRUE(test::runLauncher(*app));
  EXPECT_TRUE(dialogs.seen().empty());
  EXPECT_EQ(tools.calls("open"), (std::vector<std::vector<std::string>>{{(folder.root() / "Client.app").string()}}));
  EXPECT_EQ(tools.calls("ping").size(), 1u);
  EXPECT_TRUE(tools.calls("java").empty());
  EXPECT_EQ(app->updateMode, "update");
  EXPECT_FALSE(fs::exists(folder.root() / "_updates"));
}

TEST_F(Startup, MissingMainProgramIsReportedAndTheLauncherQuits) {
  folder.writeStartXml();
  storeUser(folder);
  tools.stub("ping", "", 1);
  tools.stub("open");
  ASSERT_TRUE(test::runLauncher(*app));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen().back().text, "Impossibile trovare il programma principale");
  EXPECT_TRUE(tools.calls("open").empty());
  EXPECT_EQ(app->updateMode, "install");
}

// An install cut short between moving the installed item aside and moving
// the new one in left only its backup: the start puts it back before it looks
// for the main program, for the items of the archives the stored lists name.
struct BackupCase {
  const char* what;
  const char* list;      // the stored list that names the archive
  const char* archive;   // the name it lists
  bool installed;        // something stands at the item's place
  bool restored;
};
void PrintTo(const BackupCase& c, std::ostream* os) { *os << c.what; }

class StartupBackup : public Startup, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(StartupBackup, PutsTheItemBackBeforeLookingForIt) {
  const BackupCase& c = GetParam();
  folder.writeStartXml();
  storeUser(folder);
  tools.stub("ping", "", 1);
  tools.stub("open");
  const fs::path item = folder.root() / "Client.app";
  test::writeFile(item.string() + ".bkp/Contents/MacOS/Client", "old");
  if (c.installed) test::writeFile(item / "Contents/MacOS/Client", "new");
  test::writeFile(folder.root() / "_updates" / c.list,
                  std::string("<r><build>2</build><files><f><name>dist/live/lib/a.txt</name></f><f><name>") +
                      c.archive + "</name></f></files></r>");
  ASSERT_TRUE(test::runLauncher(*app));
  if (c.restored || c.installed) {
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(tools.calls("open").size(), 1u);
    EXPECT_EQ(app->updateMode, "update");
    EXPECT_EQ(test::readFile(item / "Contents/MacOS/Client"), c.installed ? "new" : "old");
  } else {
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].text, "Impossibile trovare il programma principale");
  }
  EXPECT_EQ(fs::exists(item.string() + ".bkp"), !c.restored);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, StartupBackup,
    ::testing::Values(BackupCase{"NamedByTheInstalledList", "local.xml", "dist/live/_osx_/Client.app.zip", false, true},
                      BackupCase{"NamedByTheNewList", "remote.xml", "dist/live/Client.app.ZIP", false, true},
                      BackupCase{"NotAnArchiveOfTheLists", "local.xml", "dist/live/Client.app", false, false},
                      BackupCase{"ItemInPlace", "local.xml", "dist/live/Client.app.zip", true, false}),
    [](const auto& info) { return std::string(info.param.what); });

// A first start on a full disk ends at the unhandled-error message and
// leaves no seed file behind, so a later start seeds them whole.
TEST(StartupFullDisk, SeedingLeavesNoFileBehind) {
  test::TempDir tmp;
  test::SmallDisk disk(tmp.path() / "disk", 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full-disk seeding not tested";
  test::LauncherFolder folder(tmp.path() / "disk/launcher");
  auto app = test::makeApp(folder);
  test::Tools tools(tmp.path() / "bin");
  test::DialogDriver dialogs;
  disk.fill();
  ASSERT_TRUE(test::runLauncher(*app));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text.rfind(kUnhandled, 0), 0u) << dialogs.seen()[0].text;
  for (const char* file : {"start.xml", "Settings/Info/Config.xml", "Settings/Info/Config.xml.tmp", "start.xml.tmp"}) {
    EXPECT_FALSE(fs::exists(folder.root() / file)) << file;
  }
}

TEST_F(Startup, NoStoredUserOpensTheLoginWindowOnlineOrNot) {
  folder.writeStartXml();
  folder.makeMainProgram();
  tools.stub("ping", "", 0);
  bool sawLogin = false;
  plat::callLater(1500, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->objectName() == "LoginWindow") sawLogin = true;
    }
    plat::quit();
  });
  ASSERT_TRUE(test::runLauncher(*app));
  EXPECT_TRUE(sawLogin);
  EXPECT_TRUE(dialogs.seen().empty());
}

TEST_F(Startup, UnreadableStartXmlEndsAtTheUnhandledErrorMessage) {
  test::writeFile(folder.root() / "start.xml", "<start><env>");
  tools.stub("ping", "", 1);
  ASSERT_TRUE(test::runLauncher(*app));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text.rfind(kUnhandled, 0), 0u) << dialogs.seen()[0].text;
  EXPECT_NE(dialogs.seen()[0].text.find("exec"), std::string::npos);
  EXPECT_TRUE(tools.calls("ping").empty());
}

TEST(UnhandledMessage, StackEntriesJoinedByLineEnds) {
  EXPECT_EQ(app::App::unhandledMessage({}), "An error occurred. Please notify the author.  Stack: ");
  EXPECT_EQ(app::App::unhandledMessage({}).size(), 53u);
  EXPECT_EQ(app::App::unhandledMessage({"a", "b"}), kUnhandled + "a\nb");
}

TEST_F(Startup, AnExceptionWithAnEmptyStackShowsJustTheText) {
  bool after = false;
  plat::callLater(1, [&] {
    throw plat::Exception("boom", {});
    after = true;
  });
  ASSERT_TRUE(test::runLauncher(*app));
  ASSERT_FALSE(dialogs.seen().empty());
  EXPECT_EQ(dialogs.seen()[0].text, kUnhandled);
  EXPECT_FALSE(after);
}

TEST_F(Startup, QuitInsideADeferredCallRunsNothingAfterIt) {
  bool after = false, later = false;
  plat::callLater(1, [&] {
    plat::quit();
    after = true;
  });
  plat::callLater(3000, [&] { later = true; });
  ASSERT_TRUE(test::runLauncher(*app, 2000));
  EXPECT_FALSE(after);
  EXPECT_FALSE(later);
}

TEST_F(Startup, QuitFromInsideANestedModalDialogUnwindsTheOuterStep) {
  bool afterBox = false, afterQuit = false;
  dialogs.onDialog = [&](QWidget*) {
    plat::callLater(0, [&] {
      plat::quit();
      afterQuit = true;
    });
  };
  plat::callLater(1, [&] {
    plat::msgBox("first");
    afterBox = true;
  });
  ASSERT_TRUE(test::runLauncher(*app, 5000));
  EXPECT_FALSE(afterQuit);
  EXPECT_FALSE(afterBox);
}

struct Badge {
  int picW, picH;
  const char* mode;
  plat::dock::DrawCall want;
};

void PrintTo(const Badge& b, std::ostream* os) { *os << b.picW << "x" << b.picH << " " << b.mode; }

class BadgeGeometry : public Startup, public ::testing::WithParamInterface<Badge> {};

TEST_P(BadgeGeometry, DrawnOneAndAHalfTimesInTheTopRightCorner) {
  const Badge& b = GetParam();
  fs::path res = folder.root() / "SorvelStart.app/Contents/Resources";
  QImage img(b.picW, b.picH, QImage::Format_ARGB32);
  img.fill(Qt::red);
  const char* file = std::string(b.mode) == "update" ? "ico_update.png" : "ico_install.png";
  ASSERT_TRUE(img.save(QString::fromStdString((res / file).string())));
  app->updateMode = b.mode;
  plat::dock::reset();
  ASSERT_EQ(plat::dock::Width(), 128);
  AppUtils::BuildBadge();
  auto calls = plat::dock::drawCalls();
  ASSERT_EQ(calls.size(), 1u);
  const auto& c = calls[0];
  const auto& w = b.want;
  EXPECT_EQ(std::tie(c.x, c.y, c.w, c.h, c.srcX, c.srcY, c.srcW, c.srcH),
            std::tie(w.x, w.y, w.w, w.h, w.srcX, w.srcY, w.srcW, w.srcH));
}

INSTANTIATE_TEST_SUITE_P(Examples, BadgeGeometry,
                         ::testing::Values(Badge{32, 32, "update", {0, 0, 32, 32, 80, 0, 48, 48}},
                                           Badge{33, 20, "install", {0, 0, 33, 20, 79, 0, 49, 30}},
                                           Badge{100, 10, "update", {0, 0, 100, 10, -22, 0, 150, 15}}),
                         [](const auto& info) {
                           return std::to_string(info.param.picW) + "x" + std::to_string(info.param.picH);
                         });

TEST_F(Startup, MissingBadgePictureEndsAtTheUnhandledError) {
  fs::remove(folder.root() / "SorvelStart.app/Contents/Resources/ico_install.png");
  app->updateMode = "install";
  EXPECT_THROW(AppUtils::BuildBadge(), plat::NilObjectException);
}

}  // namespace

namespace {

TEST_F(Startup, ClosingTheLastWindowQuitsOnlyAfterTheStepHasRunToItsEnd) {
  bool stepFinished = false, nextStep = false;
  plat::callLater(50, [&] {
    AppUtils::CloseSplash();  // the last window
    stepFinished = true;
    plat::callLater(500, [&] { nextStep = true; });
  });
  ASSERT_TRUE(test::runLauncher(*app, 5000));
  EXPECT_TRUE(stepFinished);
  EXPECT_FALSE(nextStep);
}

}  // namespace
