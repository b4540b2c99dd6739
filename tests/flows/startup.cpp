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

#include <chrono>

#include "app/SplashWindow.h"
#include "config/AppConfig.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Picture.h"
#include "platform/Window.h"
#include "server/LoginWindow.h"
#include "support/Support.h"
#include "updater/InstallRecord.h"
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
  plat::Window other;  // opened after the start window
  AppUtils::CloseSplash();
  EXPECT_FALSE(w->isOpen());
  EXPECT_TRUE(other.isOpen());
  AppUtils::CloseSplash();  // nothing left to close
  EXPECT_TRUE(other.isOpen());
  EXPECT_EQ(plat::Window::openCount(), 1);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(dialogs.seen().empty());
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
  int windowsAtMessage = -1;
  dialogs.onDialog = [&](QWidget*) { windowsAtMessage = plat::Window::openCount(); };
  ASSERT_TRUE(test::runLauncher(*app));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen().back().text, "Impossibile trovare il programma principale");
  EXPECT_EQ(windowsAtMessage, 0);  // the start window closed first
  EXPECT_TRUE(tools.calls("open").empty());
  EXPECT_EQ(app->updateMode, "install");
}

// Started from a copy that macOS translocated: one message naming the
// bundle as the user sees it in the Finder, then the end; nothing written,
// nobody asked.
class Translocated : public Startup, public ::testing::WithParamInterface<const char*> {};

TEST_P(Translocated, OneMessageSaysWhichBundleToMove) {
  const std::string bundle = GetParam();
  const fs::path copy = tmp.path() / "private/var/folders/x7/T/AppTranslocation/6B1F0D2E/d";
  test::LauncherFolder translocated(copy);
  fs::rename(copy / "SorvelStart.app", copy / bundle);
  app->setExecutableFile(copy / bundle / "Contents/MacOS/SorvelStart");
  tools.stub("ping");
  ASSERT_TRUE(test::runLauncher(*app));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text,
            "macOS ha avviato il programma da una copia temporanea in sola lettura, dove non è possibile installare "
            "nulla.\n\nCon il Finder sposta " + bundle +
                " nella cartella in cui vuoi installare il programma, poi avvialo di nuovo.");
  EXPECT_FALSE(fs::exists(copy / "start.xml"));
  EXPECT_FALSE(fs::exists(copy / "Settings"));
  EXPECT_TRUE(tools.calls("ping").empty());
}

INSTANTIATE_TEST_SUITE_P(Bundles, Translocated, ::testing::Values("SorvelStart.app", "Sorvel Start (2).app"),
                         [](const auto& info) { return std::string(info.index ? "Renamed" : "AsShipped"); });

LoginWindow* loginWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* l = qobject_cast<LoginWindow*>(w)) return l;
  }
  return nullptr;
}

// An install cut short leaves its record: the next start puts back an item
// left only as its backup, never through a link, and keeps the mode the
// install ran in. Whatever stands at an item's place stays as it is.
enum class Standing { nothing, bundle, plainFile, emptyFolder };
struct BackupCase {
  const char* what;
  const char* recordMode;  // "" = no install was under way
  std::string item;        // what the record names, relative to the launcher folder
  Standing atItem;
  bool backupIsALink;  // to a bundle outside the launcher folder
  bool folderLeadsOut;  // the item's folder is a link out of the launcher folder
  bool restored;
  const char* mode;
  bool ended = false;  // the install's build is the recorded one
  // The install's build, and the recorded one when it ended, are empty: that
  // tells nothing, so the install counts as cut short.
  bool emptyBuild = false;
};
void PrintTo(const BackupCase& c, std::ostream* os) { *os << c.what; }

class StartupBackup : public Startup, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(StartupBackup, PutsTheItemBackOnlyUnderTheInstallsRules) {
  const BackupCase& c = GetParam();
  folder.writeStartXml();
  storeUser(folder);
  tools.stub("ping", "", 1);
  tools.stub("open");
  test::TempDir outside;
  const fs::path root = folder.root();
  if (c.folderLeadsOut) fs::create_directory_symlink(outside.path(), root / fs::path(c.item).parent_path());
  const fs::path item = root / c.item;
  const fs::path backup = item.string() + ".bkp";
  if (c.backupIsALink) {
    test::writeFile(outside.path() / "Evil.app/Contents/MacOS/Client", "evil");
    fs::create_directory_symlink(outside.path() / "Evil.app", backup);
  } else if (c.atItem == Standing::plainFile) {
    // An archive's item may be a plain file: a rename would go over it.
    test::writeFile(backup, "old file");
  } else {
    test::writeFile(backup / "Contents/MacOS/Client", "old");
  }
  switch (c.atItem) {
    case Standing::nothing: break;
    case Standing::bundle: test::writeFile(item / "Contents/MacOS/Client", "new"); break;
    case Standing::plainFile: test::writeFile(item, "file"); break;
    case Standing::emptyFolder: fs::create_directories(item); break;
  }
  if (c.item != "Client.app") folder.makeMainProgram();
  // The stored lists name the item's archive: only the record counts.
  test::writeFile(root / "_updates/local.xml",
                  "<r><build>1</build><files><f><name>dist/live/" + c.item + ".zip</name></f></files></r>");
  if (*c.recordMode) {
    ASSERT_TRUE((InstallRecord{c.recordMode, c.emptyBuild ? "" : "2", {"Gone.app", c.item}}.write()));
  }
  // Build 2 recorded: the install ended, only its record was left.
  if (c.ended) test::writeFile(root / "_updates/build.txt", c.emptyBuild ? "" : "2");

  ASSERT_TRUE(test::runLauncher(*app));
  EXPECT_EQ(app->updateMode, c.mode);
  const bool found = c.restored || c.atItem != Standing::nothing || c.item != "Client.app";
  if (found) {
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(tools.calls("open").size(), 1u);
  } else {
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].text, "Impossibile trovare il programma principale");
  }
  EXPECT_EQ(fs::exists(fs::symlink_status(backup)), !c.restored);
  if (c.restored) {
    EXPECT_EQ(test::readFile(item / "Contents/MacOS/Client"), "old");
  }
  if (c.atItem == Standing::plainFile) {
    EXPECT_EQ(test::readFile(item), "file");
  }
  if (c.atItem == Standing::emptyFolder) {
    EXPECT_TRUE(fs::is_empty(item));
  }
  if (c.backupIsALink) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
  }
  EXPECT_FALSE(fs::exists(root / "Gone.app"));
  EXPECT_EQ(InstallRecord::read().has_value(), *c.recordMode && (!c.ended || c.emptyBuild));
}

INSTANTIATE_TEST_SUITE_P(
    Record, StartupBackup,
    ::testing::Values(
        BackupCase{"ItemLeftAsItsBackup", "update", "Client.app", Standing::nothing, false, false, true, "update"},
        BackupCase{"NoInstallUnderWay", "", "Client.app", Standing::nothing, false, false, false, "install"},
        BackupCase{"BundleInPlace", "update", "Client.app", Standing::bundle, false, false, false, "update"},
        BackupCase{"PlainFileInPlace", "update", "Client.app", Standing::plainFile, false, false, false, "update"},
        BackupCase{"EmptyFolderInPlace", "update", "Client.app", Standing::emptyFolder, false, false, false,
                   "update"},
        BackupCase{"BackupIsALink", "update", "Client.app", Standing::nothing, true, false, false, "install"},
        BackupCase{"FolderLeadsOut", "update", "sub/X.app", Standing::nothing, false, true, false, "update"},
        BackupCase{"FirstInstallationCutShort", "install", "Client.app", Standing::bundle, false, false, false,
                   "install"},
        BackupCase{"BundlePutInPlaceByHand", "", "Client.app", Standing::bundle, false, false, false, "update"},
        BackupCase{"FirstInstallationEnded", "install", "Client.app", Standing::bundle, false, false, false, "update",
                   true},
        BackupCase{"UpdateEndedBackupLeft", "update", "Client.app", Standing::nothing, false, false, false, "install",
                   true},
        BackupCase{"EmptyBuildTellsNothing", "install", "Client.app", Standing::nothing, false, false, true, "install",
                   true, true}),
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

class NoStoredUser : public Startup, public ::testing::WithParamInterface<bool> {};

TEST_P(NoStoredUser, OpensTheLoginWindowOnlineOrNot) {
  const bool online = GetParam();
  folder.writeStartXml();
  folder.makeMainProgram();
  tools.stub("ping", "", online ? 0 : 1);
  tools.stub("open");
  tools.stub("java", "java version \"1.8.0_161\"\n");
  const auto started = std::chrono::steady_clock::now();
  app::lateStartup(*app);
  ASSERT_TRUE(test::waitUntil([] { return loginWindow() || plat::quitting(); }));
  // The dispatch waits a second after the start window opened.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
  ASSERT_NE(loginWindow(), nullptr);
  if (online) {
    EXPECT_TRUE(loginWindow()->isOpen());
    EXPECT_TRUE(loginWindow()->isVisible());
    EXPECT_TRUE(dialogs.seen().empty());
  } else {
    // The login window tests the connection itself, and gives up.
    ASSERT_TRUE(test::waitUntil([] { return plat::quitting(); }));
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].text, "Connessione mancante.\n\nImpossibile proccedere");
  }
  EXPECT_EQ(tools.calls("ping").size(), 1u);
  EXPECT_TRUE(tools.calls("open").empty());
  EXPECT_TRUE(tools.calls("java").empty());
}

INSTANTIATE_TEST_SUITE_P(Startup, NoStoredUser, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Online" : "Offline"); });

struct BadStart {
  const char* name;
  const char* startXml;
  const char* missingKey;
};

void PrintTo(const BadStart& b, std::ostream* os) { *os << b.name; }

class UnreadableStartXml : public Startup, public ::testing::WithParamInterface<BadStart> {};

TEST_P(UnreadableStartXml, EndsAtTheUnhandledErrorMessage) {
  test::writeFile(folder.root() / "start.xml", GetParam().startXml);
  tools.stub("ping", "", 1);
  ASSERT_TRUE(test::runLauncher(*app));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  // The first stack entry is the error itself: the key the lookup of the
  // main program's bundle missed.
  const std::string head = kUnhandled + "KeyNotFoundException: " + GetParam().missingKey + "\n";
  EXPECT_EQ(dialogs.seen()[0].text.rfind(head, 0), 0u) << dialogs.seen()[0].text;
  EXPECT_TRUE(tools.calls("ping").empty());
  EXPECT_EQ(loginWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, UnreadableStartXml,
    ::testing::Values(BadStart{"NotWellFormed", "<start><env>", "env"},
                      BadStart{"EnvWithoutExec",
                               "<start><env><target>live</target></env><net><wwwhost>http://127.0.0.1:9</wwwhost>"
                               "<urlserver>/s</urlserver><java_installer>x</java_installer></net></start>",
                               "exec"}),
    [](const auto& info) { return std::string(info.param.name); });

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
  // Due with the quitting call and queued behind it.
  plat::callLater(1, [&] { later = true; });
  ASSERT_TRUE(test::runLauncher(*app, 5000));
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
