// The update run from the window's opening to its three ends.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include "flows/updater_fixture.h"
#include "text/LocalizedStrings.h"
#include "updater/InstallRecord.h"
#include "util/UpdatesFolder.h"

using namespace updtest;
using test::readFile;
using test::writeFile;

namespace {

const std::string kQuestion = "Nuovo aggiornamento disponibile";

bool asked(const UpdateRun& run) {
  for (const auto& m : run.messages()) {
    if (m == kQuestion) return true;
  }
  return false;
}

}  // namespace

// The window as a run that hands over at once leaves it: centred on the main
// screen, titled by the run mode, its controls in place.
TEST(UpdaterRun, LayoutKeepsTheRowsStretchedAndTheButtonInItsCorner) {
  UpdateRun run;
  writeFile(run.updates() / "build.txt", "2");
  ASSERT_TRUE(run.run());
  UpdaterWindow* w = findWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->size(), QSize(600, 150));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(w->pos(), QPoint((screen.width() - 600) / 2, (screen.height() - 150) / 2));
  EXPECT_EQ(w->windowTitle().toStdString(), "Aggiornamento");
  EXPECT_EQ(w->bttStop()->text().toStdString(), "Interrompi");
  // At 600 x 150, then at 800 x 300.
  test::expectPlaces(*w,
                     {
                         {w->lblStatus(), {20, 10, 560, 20}, {20, 10, 760, 20}},
                         {w->lblProgress(), {20, 35, 560, 16}, {20, 35, 760, 16}},
                         {w->m_progressBar(), {20, 55, 560, 10}, {20, 55, 760, 10}},
                         {w->m_partProgressBar(), {20, 70, 560, 10}, {20, 70, 760, 10}},
                         {w->lblPartProgress(), {20, 85, 560, 16}, {20, 85, 760, 16}},
                         {w->bttStop(), {500, 110, 80, 20}, {700, 260, 80, 20}},
                         {w->lblExtra(), {20, 105, 400, 30}, {20, 105, 400, 30}},
                     },
                     {800, 300});
}

TEST(UpdaterRun, EqualBuildsInAnotherCaseHandOverWithoutShowingTheWindow) {
  UpdateRun run;
  run.build = "12B";
  writeFile(run.updates() / "build.txt", "12b");
  ASSERT_TRUE(run.run());
  EXPECT_TRUE(run.mainProgramOpened());
  EXPECT_FALSE(run.windowShown);
  EXPECT_TRUE(run.dialogs.seen().empty());
  EXPECT_TRUE(run.log.contains("\\trequest params:\\n\\trequestTask:checkUpdates\\n\\trequestParams:"
                               "build=12b&os=osx&osver=10.15.7&serial=C02XYZ\n"));
  ASSERT_EQ(run.listQueries().size(), 1u);
  EXPECT_EQ(run.listQueries()[0], "build=12b&os=osx&osver=10.15.7&serial=C02XYZ\n");
  EXPECT_EQ(readFile(run.updates() / "remote.xml"), fileListXml("12B", {}));
}

TEST(UpdaterRun, OfflineWithAStoredListHandsOverWithoutAsking) {
  UpdateRun run(/*online=*/false);
  writeFile(run.updates() / "remote.xml", fileListXml("9", {{"lib/a.txt", "new"}}));
  ASSERT_TRUE(run.run());
  EXPECT_TRUE(run.mainProgramOpened());
  EXPECT_TRUE(run.listQueries().empty());
  EXPECT_TRUE(run.dialogs.seen().empty());
  EXPECT_FALSE(run.windowShown);
}

TEST(UpdaterRun, OfflineWithoutAStoredListStopsWithTheMessage) {
  UpdateRun run(/*online=*/false);
  ASSERT_TRUE(run.run());
  EXPECT_FALSE(run.mainProgramOpened());
  EXPECT_EQ(run.messages(), std::vector<std::string>{"Connessione mancante.\nImpossibile proccedere"});
}

TEST(UpdaterRun, InstallModeAsksNothingAndSendsBuildOne) {
  UpdateRun run(/*online=*/true, /*mainProgram=*/false);
  run.files = {{"lib/a.txt", "alpha"}};
  std::string title;
  run.watch = [&](UpdaterWindow& w) {
    if (w.isVisible()) title = w.windowTitle().toStdString();
  };
  ASSERT_TRUE(run.run());
  EXPECT_EQ(title, "Installazione");
  EXPECT_FALSE(asked(run));
  ASSERT_EQ(run.listQueries().size(), 1u);
  EXPECT_EQ(run.listQueries()[0].rfind("build=1&os=osx", 0), 0u);
  EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "2");
  EXPECT_EQ(readFile(run.updates() / "local.xml"), readFile(run.updates() / "remote.xml"));
  EXPECT_TRUE(run.windowShown);
}

TEST(UpdaterRun, AnsweringNoHandsOverAndRecordsNothing) {
  UpdateRun run;
  run.files = {{"lib/a.txt", "alpha"}};
  writeFile(run.updates() / "build.txt", "1");
  run.dialogs.answer({"No"});
  ASSERT_TRUE(run.run());
  ASSERT_TRUE(asked(run));
  EXPECT_EQ(run.dialogs.seen()[0].explanation, "Vuoi aggiornare ora ?");
  EXPECT_EQ(run.dialogs.seen()[0].buttons, (std::vector<std::string>{"Si", "No"}));
  EXPECT_TRUE(run.mainProgramOpened());
  EXPECT_TRUE(run.requests().empty());
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "1");
  EXPECT_FALSE(fs::exists(run.updates() / "local.xml"));
  EXPECT_FALSE(fs::exists(run.root() / "lib/a.txt"));
}

// The rows as the end of the check leaves them.
struct CheckEnd {
  std::string status, progress, partProgress;
  int bar, partBar;
  bool rowsHidden;
  bool operator==(const CheckEnd&) const = default;
  friend void PrintTo(const CheckEnd& c, std::ostream* os) {
    *os << "{" << c.status << "|" << c.progress << "|" << c.partProgress << "|" << c.bar << "|" << c.partBar << "|"
        << c.rowsHidden << "}";
  }
};

CheckEnd checkEnd(const UpdaterWindow& w) {
  return {text(w.lblStatus()),
          text(w.lblProgress()),
          text(w.lblPartProgress()),
          w.m_progressBar()->value(),
          w.m_partProgressBar()->value(),
          w.lblProgress()->isHidden() && w.m_progressBar()->isHidden() && w.lblPartProgress()->isHidden() &&
              w.m_partProgressBar()->isHidden()};
}

// A real list with nothing to download still installs what an earlier run
// staged and records the build, so the next start no longer asks; a list
// without a build, its list and its empty build. What a stopped download
// left goes too.
struct InPlaceCase {
  const char* what;
  bool staged;  // an earlier run downloaded core.jar but did not install it
  std::string build = "2";
  bool fragment = false;  // a download stopped half way left what it received
};
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.what; }

class NothingToDownload : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(NothingToDownload, InstallsWhatIsStagedAndRecordsTheBuild) {
  UpdateRun run;
  run.build = GetParam().build;
  run.files = {{"dist/live/lib/core.jar", "core 2"}, {"dist/live/lib/b.txt", "beta"}};
  writeFile(run.updates() / "build.txt", "1");
  writeFile(run.root() / "lib/b.txt", "beta");
  writeFile(run.root() / "lib/core.jar", GetParam().staged ? "core 1" : "core 2");
  if (GetParam().staged) writeFile(run.updates() / "lib/core.jar", "core 2");
  if (GetParam().fragment) writeFile(run.updates() / kDownloadFile, "core");
  std::vector<std::string> statuses;
  run.watch = [&](UpdaterWindow& w) {
    if (statuses.empty() || statuses.back() != text(w.lblStatus())) statuses.push_back(text(w.lblStatus()));
  };
  run.dialogs.answer({"Si"});
  ASSERT_TRUE(run.run());
  EXPECT_TRUE(asked(run));
  EXPECT_TRUE(run.mainProgramOpened());
  EXPECT_TRUE(run.requests().empty());
  EXPECT_EQ(readFile(run.root() / "lib/core.jar"), "core 2");
  EXPECT_FALSE(fs::exists(run.updates() / "lib/core.jar"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(run.updates() / kDownloadFile)));
  EXPECT_EQ(readFile(run.updates() / "build.txt"), GetParam().build);
  EXPECT_EQ(readFile(run.updates() / "local.xml"), readFile(run.updates() / "remote.xml"));
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Verifica files ..."), statuses.end());
}

// An installed file that the check reads only once the test writes it: a
// named pipe, whose reader waits until a writer comes.
class HeldFile {
 public:
  HeldFile(const fs::path& path, std::string content) : path_(path), content_(std::move(content)) {
    fs::create_directories(path.parent_path());
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  ~HeldFile() { release(); }
  // True once the check waits reading it.
  bool reached() {
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0;
  }
  void release() {
    if (fd_ < 0) return;
    EXPECT_EQ(::write(fd_, content_.data(), content_.size()), static_cast<ssize_t>(content_.size()));
    ::close(fd_);
    fd_ = -1;
  }

 private:
  fs::path path_;
  std::string content_;
  int fd_ = -1;
};

// While the check runs, the counts row shows how far it got and, once a file
// is to be downloaded, two blanks and what is to be downloaded.
TEST(UpdaterRun, TheCheckShowsItsCountsAndWhatItWillDownload) {
  UpdateRun run;
  run.files = {{"lib/held1.txt", "one"}, {"lib/new.bin", std::string(1500, 'n')}, {"lib/held2.txt", "two"},
               {"lib/more.bin", "more"}};
  HeldFile held[] = {{run.root() / "lib/held1.txt", "one"}, {run.root() / "lib/held2.txt", "two"}};
  std::vector<std::tuple<std::string, int, bool>> rows;  // counts row, bar, file row hidden
  size_t next = 0;
  bool waiting = false;
  run.watch = [&](UpdaterWindow& w) {
    if (next == 2 || waiting || !held[next].reached()) return;
    // The worker stands still now; a tick of the window after this moment
    // is due before the call below.
    waiting = true;
    QTimer::singleShot(250, Qt::PreciseTimer, [&, win = &w] {
      rows.push_back({text(win->lblProgress()), win->m_progressBar()->value(),
                      win->lblPartProgress()->isHidden() && win->m_partProgressBar()->isHidden()});
      held[next++].release();
      waiting = false;
    });
  };
  ASSERT_TRUE(run.run());
  EXPECT_EQ(rows, (std::vector<std::tuple<std::string, int, bool>>{
                      {"1 di 4", 25, true}, {"3 di 4  (da scricare n.1 files per un totale di 1 KB)", 75, true}}));
  EXPECT_EQ(run.requests(), (std::vector<std::string>{"/lib/new.bin", "/lib/more.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Lists, NothingToDownload,
                         ::testing::Values(InPlaceCase{"AllInPlace", false}, InPlaceCase{"StagedByAnEarlierRun", true},
                                           InPlaceCase{"StagedFromAListWithoutABuild", true, ""},
                                           InPlaceCase{"FragmentOfAStoppedDownload", true, "2", true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(UpdaterRun, AFailedRequestLeavesAnEmptyListAndNothingToDo) {
  UpdateRun run;
  run.listAnswer = "";
  writeFile(run.updates() / "remote.xml", fileListXml("2", {{"lib/a.txt", "alpha"}}));
  writeFile(run.updates() / "build.txt", "2");
  std::optional<CheckEnd> end;
  std::string title;
  run.watch = [&](UpdaterWindow& w) {
    if (!end && text(w.lblStatus()) == "Verifica completata.") end = checkEnd(w);
    if (w.isVisible()) title = w.windowTitle().toStdString();
  };
  ASSERT_TRUE(run.run());
  // When the hand-over follows at once, the window keeps what the check left.
  if (!end) end = checkEnd(*findWindow());
  EXPECT_EQ(*end, (CheckEnd{"Verifica completata.", "", "", 0, 0, true}));
  EXPECT_EQ(title, "Aggiornamento");
  EXPECT_EQ(readFile(run.updates() / "remote.xml"), "");
  EXPECT_TRUE(asked(run));  // an empty remote build never equals the installed one
  EXPECT_TRUE(run.mainProgramOpened());
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "2");
  EXPECT_FALSE(fs::exists(run.updates() / "local.xml"));
}

TEST(UpdaterRun, AnUnwritableListStopsWithTheSaveMessage) {
  UpdateRun run;
  fs::create_directories(run.updates() / "remote.xml");
  ASSERT_TRUE(run.run());
  EXPECT_FALSE(run.mainProgramOpened());
  EXPECT_EQ(run.messages(), std::vector<std::string>{"Errore durante il salvataggio del file: " +
                                                     (run.updates() / "remote.xml").string()});
}

TEST(UpdaterRun, CommitWithAnUnwritableBuildFileStillRecordsTheList) {
  UpdateRun run;
  run.files = {{"lib/a.txt", "alpha"}};
  fs::create_directories(run.updates() / "build.txt");
  run.dialogs.answer({"Si"});
  ASSERT_TRUE(run.run());
  EXPECT_EQ(run.messages(), (std::vector<std::string>{kQuestion, "Errore durante commit"}));
  EXPECT_EQ(readFile(run.updates() / "local.xml"), readFile(run.updates() / "remote.xml"));
  EXPECT_TRUE(run.mainProgramOpened());
}

TEST(UpdaterRun, CommitWithoutTheListStopsBeforeRecordingAnything) {
  UpdateRun run;
  run.files = {{"lib/a.txt", "alpha"}};
  writeFile(run.updates() / "local.xml", "old list");
  // The list goes while the file downloads.
  run.hook = [&](const httplib::Request&, httplib::Response&) {
    fs::remove(run.updates() / "remote.xml");
    return false;
  };
  ASSERT_TRUE(run.run());
  EXPECT_EQ(run.messages().back(), "Lista remota non esiste. Errore durante commit");
  EXPECT_FALSE(run.mainProgramOpened());
  EXPECT_EQ(readFile(run.updates() / "local.xml"), "old list");
  EXPECT_FALSE(fs::exists(run.updates() / "build.txt"));
  EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
}

// Build 2 stages a file inside the bundle that its own archive installs,
// listed before the archive: the file goes into the installed bundle after
// it, and the build is recorded.
TEST(UpdaterRun, AFileInsideTheArchivesItemGoesInAfterIt) {
  UpdateRun run(/*online=*/true, /*mainProgram=*/false);
  test::TempDir zip;
  writeFile(zip.path() / "Client.app/Contents/MacOS/Client", "#!/bin/sh\n");
  ASSERT_EQ(std::system(("cd '" + zip.path().string() + "' && zip -qr Client.app.zip Client.app").c_str()), 0);
  run.files = {{"dist/live/Client.app/Contents/Resources/settings.properties", "k=v"},
               {"dist/live/Client.app.zip", readFile(zip.path() / "Client.app.zip")}};
  ASSERT_TRUE(run.run());
  EXPECT_TRUE(run.mainProgramOpened());
  EXPECT_TRUE(fs::exists(run.root() / "Client.app/Contents/MacOS/Client"));
  EXPECT_EQ(readFile(run.root() / "Client.app/Contents/Resources/settings.properties"), "k=v");
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "2");
  EXPECT_EQ(readFile(run.updates() / "local.xml"), readFile(run.updates() / "remote.xml"));
  EXPECT_FALSE(fs::exists(run.updates() / "Client.app/Contents/Resources/settings.properties"));
  EXPECT_FALSE(fs::exists(run.updates() / "installing.xml"));
}

// A list with files but no build: its files go in, the list and its empty
// build are recorded (the build held before belongs to other files) and the
// install's record goes, so that the next starts ask their question and find
// every file in place.
TEST(UpdaterRun, AListWithoutABuildRecordsTheListAndItsEmptyBuild) {
  UpdateRun run;
  run.build = "";
  run.files = {{"lib/a.txt", "alpha"}};
  writeFile(run.updates() / "build.txt", "1");
  writeFile(run.updates() / "local.xml", "old list");
  run.dialogs.answer({"Si"});
  ASSERT_TRUE(run.run());
  EXPECT_TRUE(run.mainProgramOpened());
  EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "");
  EXPECT_EQ(readFile(run.updates() / "local.xml"), fileListXml("", run.files));
  EXPECT_FALSE(InstallRecord::read());
}

// A commit that cannot write the list or the build keeps the install's
// record: a first installation stopped there stays one, and the next start
// finishes it without a question.
struct CommitFailure {
  const char* what;
  const char* folderAt;  // a folder that is not empty stands there
  std::string message;   // what the run ends at
};
void PrintTo(const CommitFailure& c, std::ostream* os) { *os << c.what; }

class UpdaterCommitFailure : public ::testing::TestWithParam<CommitFailure> {};

TEST_P(UpdaterCommitFailure, KeepsTheRecordOfAFirstInstallation) {
  UpdateRun run(/*online=*/true, /*mainProgram=*/false);
  run.files = {{"lib/a.txt", "alpha"}};
  writeFile(run.updates() / GetParam().folderAt / "keep", "kept");
  ASSERT_TRUE(run.run());
  const std::vector<std::string> messages = run.messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind(GetParam().message, 0) == 0; }));
  EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
  const std::optional<InstallRecord> record = InstallRecord::read();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mode, "install");
}

INSTANTIATE_TEST_SUITE_P(Commit, UpdaterCommitFailure,
                         ::testing::Values(CommitFailure{"TheList", "local.xml", "An error occurred."},
                                           CommitFailure{"TheBuild", "build.txt", "Errore durante commit"}),
                         [](const auto& info) { return std::string(info.param.what); });

// A release's copies of what the updates folder keeps for itself are passed
// over, said in the log: the launcher's lists, build and record stay its own,
// and the run records its build; nor is a file installed into that folder,
// nor an archive that would unpack over it, nor an entry that names a folder
// rather than a file. Deeper names are files like any other, and an archive
// so named brings its item beside the launcher.
TEST(UpdaterRun, TheUpdatesFolderKeepsItsOwnNames) {
  UpdateRun run;
  writeFile(run.updates() / "build.txt", "1");
  test::TempDir zip;
  writeFile(zip.path() / "remote.xml/x.txt", "in the archive");
  writeFile(zip.path() / "_updates/build.txt", "99");
  ASSERT_EQ(std::system(("cd '" + zip.path().string() +
                         "' && zip -qr remote.xml.zip remote.xml && zip -qr _updates.zip _updates").c_str()),
            0);
  run.files = {{"build.txt", "99"},         {"dist/live/remote.xml", "not a list"},
               {"installing.xml/foo", "f"}, {".unpacking/x", "x"},
               {"LOCAL.XML.tmp", "t"},      {"data/build.txt", "deeper"},
               {"lib/a.txt", "alpha"},      {"remote.xml.zip", readFile(zip.path() / "remote.xml.zip")},
               {"remote.xml/x.txt", "in the archive"}, {"_Updates/installing.xml", "<install/>"},
               {"./_updates/x.txt", "x"},   {"dist/live/_UPDATES.zip", readFile(zip.path() / "_updates.zip")},
               {"dist/live/data/", ""},     {"dist/live/docs/.", ""},
               {"dist/live/docs/..", ""},   {"dist/live/./remote.xml", "not a list either"},
               {".downloading", "d"},       {"JDK-8u161-macosx-x64.dmg", "image"},
               {"dist/live/data/_updates.zip", readFile(zip.path() / "_updates.zip")}};
  run.dialogs.answer({"Si"});
  ASSERT_TRUE(run.run());
  EXPECT_EQ(run.messages(), std::vector<std::string>{kQuestion});
  EXPECT_EQ(run.requests(),
            (std::vector<std::string>{"/data/build.txt", "/lib/a.txt", "/remote.xml.zip", "/dist/live/data/_updates.zip"}));
  EXPECT_EQ(readFile(run.root() / "data/_updates/build.txt"), "99");
  EXPECT_EQ(readFile(run.root() / "remote.xml/x.txt"), "in the archive");
  EXPECT_EQ(readFile(run.root() / "data/build.txt"), "deeper");
  EXPECT_FALSE(fs::exists(run.updates() / "data/build.txt"));
  EXPECT_FALSE(fs::exists(run.updates() / "x.txt"));
  EXPECT_FALSE(fs::exists(run.updates() / "_updates"));
  EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "2");
  EXPECT_EQ(readFile(run.updates() / "local.xml"), readFile(run.updates() / "remote.xml"));
  EXPECT_FALSE(fs::exists(run.updates() / "installing.xml"));
  EXPECT_FALSE(fs::exists(run.updates() / "LOCAL.XML.tmp"));
  for (const char* name :
       {"build.txt", "dist/live/remote.xml", "installing.xml/foo", "LOCAL.XML.tmp", "_Updates/installing.xml",
        "./_updates/x.txt", "dist/live/./remote.xml", ".downloading", "JDK-8u161-macosx-x64.dmg"}) {
    EXPECT_TRUE(run.log.contains("Passed over, the updates folder keeps this name for itself: " + std::string(name)))
        << name;
  }
  EXPECT_TRUE(run.log.contains("Passed over, the archive would unpack over the updates folder: dist/live/_UPDATES.zip"));
  for (const char* name : {"dist/live/data/", "dist/live/docs/."}) {
    EXPECT_TRUE(run.log.contains("Passed over, the entry names no file: " + std::string(name))) << name;
  }
}

// A folder the user moved elsewhere and linked: what the list puts below it
// stays out and is said, the other files go in, and the build stays
// unrecorded.
TEST(UpdaterRun, AFileBelowAUsersLinkIsLeftOutAndSaid) {
  UpdateRun run;
  test::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), run.root() / "data");
  writeFile(run.updates() / "build.txt", "1");
  run.files = {{"data/x.txt", "new x"}, {"lib/a.txt", "alpha"}};
  run.dialogs.answer({"Si"});
  ASSERT_TRUE(run.run());
  EXPECT_EQ(run.messages(), (std::vector<std::string>{kQuestion, "Errore durante l'elaborazione del file x.txt"}));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "1");
  EXPECT_FALSE(fs::exists(run.updates() / "local.xml"));
  EXPECT_TRUE(run.log.contains("File left out, the build stays unrecorded: " + (run.root() / "data/x.txt").string() +
                               ": Errore durante l'elaborazione del file x.txt"));
  EXPECT_TRUE(run.mainProgramOpened());
}

// With the updates folder on a volume of its own, a file is copied across
// beside its destination and renamed over it: a link planted at the names
// such a copy could take is never written through.
TEST(UpdaterRun, AFileCopiedAcrossVolumesGoesThroughNoLink) {
  UpdateRun run;
  test::SmallDisk disk(run.updates(), 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): moves across volumes not tested";
  test::TempDir outside;
  writeFile(outside.path() / "precious.txt", "precious");
  writeFile(run.updates() / "build.txt", "1");
  writeFile(run.root() / "lib/a.txt", "old");
  for (const char* suffix : {".tmp", ".part"}) {
    fs::create_symlink(outside.path() / "precious.txt", run.root() / ("lib/a.txt" + std::string(suffix)));
  }
  run.files = {{"lib/a.txt", "alpha"}};
  run.dialogs.answer({"Si"});
  ASSERT_TRUE(run.run());
  EXPECT_EQ(readFile(outside.path() / "precious.txt"), "precious");
  EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(run.updates() / "lib/a.txt"));
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "2");
}

// A disk that fills up at the commit, during an unpack or a download:
// nothing is recorded, nothing recorded before is cut, and the unpack or the
// download takes back what it wrote.
struct FullDiskCase {
  const char* when;
  std::string message;  // what the run ends at
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.when; }

class UpdaterFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(UpdaterFullDisk, RecordsNothingAndLeavesNoDebris) {
  const std::string when = GetParam().when;
  UpdateRun run;
  test::SmallDisk disk(run.updates(), 3 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full-disk runs not tested";
  writeFile(run.updates() / "build.txt", "1");
  writeFile(run.updates() / "local.xml", "old list");
  std::string bomb;
  if (when == "unpack") {
    // A small archive that expands to more than the disk holds.
    test::TempDir zip;
    writeFile(zip.path() / "Client.app/Contents/big", std::string(8 << 20, '\0'));
    ASSERT_EQ(std::system(("cd '" + zip.path().string() + "' && zip -qr Client.app.zip Client.app").c_str()), 0);
    bomb = readFile(zip.path() / "Client.app.zip");
    run.files = {{"dist/live/Client.app.zip", bomb}};
  } else if (when == "download") {
    run.files = {{"dist/live/lib/a.txt", std::string(1 << 20, 'a')}};
  } else {
    run.files = {{"dist/live/lib/a.txt", "alpha"}};
  }
  // A list too large for a second copy on what is left of the disk.
  std::string list = fileListXml("2", run.files);
  list.insert(list.find("<files>"), "<!--" + std::string(700 << 10, 'p') + "-->");
  run.listAnswer = list;
  disk.fill(list.size() + bomb.size() + (200 << 10));
  run.dialogs.answer({"Si"});
  ASSERT_TRUE(run.run());
  const std::vector<std::string> messages = run.messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind(GetParam().message, 0) == 0; }));
  EXPECT_FALSE(run.mainProgramOpened());
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "1");
  EXPECT_EQ(readFile(run.updates() / "local.xml"), "old list");
  for (const char* debris : {"local.xml.tmp", "build.txt.tmp", "Client.app", ".unpacking"}) {
    EXPECT_FALSE(fs::exists(run.updates() / debris)) << debris;
  }
  EXPECT_GE(disk.available(), static_cast<uint64_t>(150 << 10));
}

INSTANTIATE_TEST_SUITE_P(
    When, UpdaterFullDisk,
    ::testing::Values(FullDiskCase{"commit", "An error occurred. Please notify the author."},
                      FullDiskCase{"unpack", "Errore durante l'elaborazione del file Client.app.zip"},
                      FullDiskCase{"download", LocalizedStrings::kConnectionError("") + "\n\nStatus Code: 1"}),
    [](const auto& info) { return std::string(info.param.when); });

// The stop button, the Escape key and the close box end the run in any phase
// without handing over or recording anything.
struct StopCase {
  const char* phase;
  const char* how;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.phase << "/" << c.how; }

class UpdaterStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(UpdaterStop, EndsTheRunWithoutRecording) {
  const StopCase c = GetParam();
  const std::string phase = c.phase;
  UpdateRun run;
  run.files = {{"lib/a.txt", std::string(200000, 'a')}, {"lib/b.txt", "beta"}};
  if (phase == "download") {
    // Hold the first answer half way.
    run.hook = [&](const httplib::Request& req, httplib::Response& res) {
      if (req.path != "/lib/a.txt") return false;
      res.set_content_provider(200000, "application/octet-stream",
                               [&](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) run.release.wait();
                                 std::string part(100000, 'a');
                                 sink.write(part.data(), part.size());
                                 return true;
                               });
      return true;
    };
  }
  bool stopped = false;
  run.watch = [&](UpdaterWindow& w) {
    std::string status = text(w.lblStatus());
    bool inPhase = phase == "check"      ? status == "Verifica files ..."
                   : phase == "download" ? text(w.lblPartProgress()).find("(97 KB di 195 KB)") != std::string::npos
                                         : w.isVisible() && w.m_partProgressBar()->isHidden() &&
                                               status != "Verifica files ..." && status != "Verifica completata.";
    if (stopped || !inPhase) return;
    stopped = true;
    if (std::string(c.how) == "button") {
      w.bttStop()->click();
    } else if (std::string(c.how) == "escape") {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(w.bttStop(), &key);
    } else {
      w.close();
    }
  };
  ASSERT_TRUE(run.run());
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(run.mainProgramOpened());
  EXPECT_FALSE(fs::exists(run.updates() / "build.txt"));
  EXPECT_FALSE(fs::exists(run.updates() / "local.xml"));
}

INSTANTIATE_TEST_SUITE_P(Phases, UpdaterStop,
                         ::testing::Values(StopCase{"check", "button"}, StopCase{"check", "escape"},
                                           StopCase{"download", "button"}, StopCase{"download", "escape"},
                                           StopCase{"download", "closebox"}, StopCase{"move", "button"},
                                           StopCase{"move", "escape"}),
                         [](const auto& info) { return std::string(info.param.phase) + "_" + info.param.how; });

// An error inside a worker ends the run at the unhandled-error message; while
// that message is up, nothing the worker left is downloaded, installed or
// recorded, and the main program is not opened.
struct WorkerErrorCase {
  const char* worker;
  std::function<void(UpdateRun&)> setup;
};
void PrintTo(const WorkerErrorCase& c, std::ostream* os) { *os << c.worker; }

class UpdaterWorkerError : public ::testing::TestWithParam<WorkerErrorCase> {};

TEST_P(UpdaterWorkerError, EndsAtTheErrorMessage) {
  UpdateRun run;
  GetParam().setup(run);
  run.dialogs.onDialog = [&](QWidget*) {
    if (run.messages().back().rfind("An error occurred.", 0) != 0) return;
    // The user reads it while the window's timer goes on ticking.
    test::waitUntil([&] { return fs::exists(run.updates() / "build.txt") || run.mainProgramOpened(); }, 1000);
  };
  ASSERT_TRUE(run.run());
  EXPECT_EQ(run.messages().back().rfind("An error occurred.", 0), 0u);
  EXPECT_FALSE(run.mainProgramOpened());
  EXPECT_FALSE(fs::exists(run.updates() / "build.txt"));
  EXPECT_FALSE(fs::exists(run.updates() / "local.xml"));
  EXPECT_FALSE(fs::exists(run.root() / "lib/a.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Workers, UpdaterWorkerError,
    ::testing::Values(WorkerErrorCase{"Check",
                                      [](UpdateRun& run) {
                                        // The second entry has no size.
                                        run.files = {{"lib/a.txt", "alpha"}};
                                        std::string list = fileListXml("2", run.files);
                                        list.insert(list.find("</files>"),
                                                    "<file><name>lib/b.txt</name><hash>x</hash></file>");
                                        run.listAnswer = list;
                                      }},
                      WorkerErrorCase{"Move",
                                      [](UpdateRun& run) {
                                        // A folder that is not empty stands where the file goes.
                                        run.files = {{"data", "new"}};
                                        writeFile(run.root() / "data/keep.txt", "kept");
                                      }}),
    [](const auto& info) { return std::string(info.param.worker); });
