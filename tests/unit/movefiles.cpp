// The install worker on a launcher folder with real zip archives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Application.h"
#include "platform/Shell.h"
#include "support/Support.h"
#include "unit/WorkerFixture.h"
#include "updater/InstallRecord.h"
#include "updater/MoveFilesWorker.h"
#include "util/AppUtils.h"

namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

class MoveFiles : public test::WorkerFixture {
 protected:
  // A bundle <item> holding one program (not executable) whose text is body.
  fs::path makeBundle(const fs::path& parent, const std::string& item, const std::string& body) {
    fs::path program = parent / item / "Contents/MacOS/Client";
    writeFile(program, body);
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
    return program;
  }

  // Zips a bundle named item into the updates folder as archive.
  void stageArchive(const std::string& archive, const std::string& item, const std::string& body) {
    fs::path stage = tmp.path() / "zipstage";
    fs::remove_all(stage);
    makeBundle(stage, item, body);
    fs::path target = updates / archive;
    fs::create_directories(target.parent_path());
    std::string cmd = "cd " + plat::shellQuote(stage.string()) + " && zip -qr " + plat::shellQuote(target.string()) +
                      " " + plat::shellQuote(item);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  void runToEnd() {
    worker.Start();
    ASSERT_TRUE(test::waitUntil([&] { return !worker.IsRunning(); }));
  }

  RunOutcome outcome;
  MoveFilesWorker worker{outcome};
};

TEST_F(MoveFiles, InstallsPlainFilesAndLeavesSkipListedNames) {
  const fs::path root = tmp.path();
  const std::string odd = "we ird \"$HOME`x`.txt";
  writeFile(updates / "lib/deep/core.jar", "new core");
  writeFile(updates / "Config.cfg", "new cfg");
  writeFile(root / "Config.cfg", "old cfg");
  writeFile(updates / odd, "odd");
  // The folder's own names deeper down are a release's files like any other.
  const std::vector<std::string> deeper = {"data/build.txt", "docs/LOCAL.XML", "lib/remote.xml"};
  for (const std::string& name : deeper) writeFile(updates / name, "release " + name);
  // The folder's own names at its top, skip-listed names anywhere, and an
  // archive that would unpack over the updates folder itself stay.
  // So is whatever the check would never download: a file it would install
  // into the updates folder, the file a download is received into, the Java
  // installer image, archives whose item names no file, and the launcher's
  // own bundle.
  const std::vector<std::string> skipped = {"remote.xml",        "local.xml",          "build.txt",
                                            "SorvelStart.app.zip", "Quorvit.zip",      ".DS_Store",
                                            "sub/deep/.ds_store", "sub/quorvit.ZIP",   "_Updates.zip",
                                            "_updates/x",         ".downloading",      "jdk-8u161-macosx-x64.dmg",
                                            ".zip",               "..zip",             "lib/.zip",
                                            "SorvelStart.app/Contents/Resources/planted.txt"};
  for (const std::string& name : skipped) writeFile(updates / name, "keep");
  // What the folder keeps for itself: an earlier install's record, written
  // through its temporary file, and a link no download made.
  ASSERT_TRUE((InstallRecord{"update", "1", {}}.write()));
  writeFile(updates / "installing.xml.tmp", "cut short");
  fs::create_directories(updates / "data");
  fs::create_directory_symlink(tmp.path() / "elsewhere", updates / "data/evil");

  test::DialogDriver dialogs;  // a message would otherwise hold the run
  runToEnd();
  EXPECT_TRUE(dialogs.seen().empty()) << dialogs.seen().front().text;
  EXPECT_FALSE(present(root / "installing.xml"));
  EXPECT_FALSE(present(root / "installing.xml.tmp"));
  EXPECT_FALSE(present(root / "data/evil"));
  EXPECT_FALSE(present(updates / "data/evil"));
  EXPECT_EQ(readFile(root / "lib/deep/core.jar"), "new core");
  EXPECT_EQ(readFile(root / "Config.cfg"), "new cfg");
  EXPECT_EQ(readFile(root / odd), "odd");
  for (const char* staged : {"lib/deep/core.jar", "Config.cfg"}) EXPECT_FALSE(present(updates / staged)) << staged;
  EXPECT_FALSE(present(updates / odd));
  for (const std::string& name : skipped) {
    EXPECT_EQ(readFile(updates / name), "keep") << name;
    EXPECT_FALSE(present(root / name)) << name;
  }
  for (const std::string& name : deeper) {
    EXPECT_EQ(readFile(root / name), "release " + name) << name;
    EXPECT_FALSE(present(updates / name)) << name;
  }
  EXPECT_TRUE(fs::is_directory(updates / "lib/deep")) << "emptied subfolders stay";
  EXPECT_TRUE(fs::is_directory(updates)) << "the updates folder stays in place";
  EXPECT_EQ(worker.validFiles().size(), 7u);
  EXPECT_EQ(worker.total(), 7);
  EXPECT_EQ(worker.progress(), 7);
  EXPECT_EQ(worker.statusText().rfind("Elaborazione (installazione/aggiornamento) file ", 0), 0u);
}

TEST_F(MoveFiles, NothingStaged) {
  for (const char* name : {"remote.xml", "local.xml", "build.txt", "sub/.DS_Store"}) writeFile(updates / name, "x");
  runToEnd();
  EXPECT_EQ(worker.total(), 0);
  EXPECT_EQ(worker.progress(), 0);
  EXPECT_EQ(worker.statusText(), "");
  EXPECT_EQ(worker.progresText(), "");
}

// Whichever archive comes first removes the other before its turn.
TEST_F(MoveFiles, VanishedStagedFileIsCountedAndPassedOver) {
  test::Tools tools(tmp.path() / "tools");
  tools.script("unzip", "for f in \"" + updates.string() +
                            "\"/*.zip; do [ \"$f\" = \"$1\" ] || rm -f \"$f\"; done\nexec /usr/bin/unzip \"$@\"");
  stageArchive("A.app.zip", "A.app", "a");
  stageArchive("B.app.zip", "B.app", "b");
  runToEnd();
  EXPECT_EQ(tools.calls("unzip").size(), 1u);
  EXPECT_NE(present(tmp.path() / "A.app"), present(tmp.path() / "B.app"));
  EXPECT_EQ(worker.total(), 2);
  EXPECT_EQ(worker.progress(), 2);
  EXPECT_EQ(worker.progresText(), "Elaborati n.1 di 2");
  EXPECT_FALSE(outcome.complete());
  EXPECT_FALSE(plat::quitting());
}

// A file staged inside the item of a staged archive goes into the installed
// item after the archive, whatever the order of listing; inside such an item,
// what the list does not name is left from an unpack cut short and goes.
struct InsideCase {
  const char* what;
  bool listed;
};
void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.what; }

class InsideUnpacked : public MoveFiles, public ::testing::WithParamInterface<InsideCase> {};

TEST_P(InsideUnpacked, GoesInAfterTheArchiveOnlyWhenListed) {
  // Bundles whose item and archive the folder may list either way round
  // (a listing order follows the names' hashes or the order of creation): at
  // least some of them come item first. Each holds a plug-in of its own,
  // an archive nested in its item, listed either way round too.
  const std::vector<std::string> bundles = {"Client", "A", "B", "C", "D", "E", "F", "G"};
  std::string list = "<r><build>2</build><files>";
  for (size_t i = 0; i < bundles.size(); ++i) {
    const std::string item = bundles[i] + ".app";
    const std::string plugIns = item + "/Contents/PlugIns/";
    if (i % 2) stageArchive(item + ".zip", item, "new " + bundles[i]);
    writeFile(updates / item / "Contents/Resources/extra.txt", "extra " + bundles[i]);
    if (i % 2 == 0) stageArchive(item + ".zip", item, "new " + bundles[i]);
    if (i % 4 < 2) stageArchive(plugIns + "P.app.zip", "P.app", "plug-in " + bundles[i]);
    writeFile(updates / plugIns / "P.app/Contents/Info.plist", "plist " + bundles[i]);
    if (i % 4 >= 2) stageArchive(plugIns + "P.app.zip", "P.app", "plug-in " + bundles[i]);
    list += "<f><name>dist/live/" + item + ".zip</name></f><f><name>dist/live/" + plugIns + "P.app.zip</name></f>";
    if (GetParam().listed) {
      list += "<f><name>dist/live/" + item + "/Contents/Resources/extra.txt</name></f>";
      list += "<f><name>dist/live/" + item + "//Contents/PlugIns/P.app/Contents/Info.plist</name></f>";
    }
  }
  writeFile(updates / "A/b.txt", "b");
  writeFile(updates / "remote.xml", list + "<f><name>dist/live/A/b.txt</name></f></files></r>");
  runToEnd();
  for (const std::string& bundle : bundles) {
    const fs::path item = tmp.path() / (bundle + ".app");
    EXPECT_EQ(readFile(item / "Contents/MacOS/Client"), "new " + bundle);
    EXPECT_EQ(present(item / "Contents/Resources/extra.txt"), GetParam().listed) << bundle;
    if (GetParam().listed) {
      EXPECT_EQ(readFile(item / "Contents/Resources/extra.txt"), "extra " + bundle);
    }
    EXPECT_FALSE(present(updates / (bundle + ".app/Contents/Resources/extra.txt")));
    const fs::path plugIn = item / "Contents/PlugIns/P.app";
    EXPECT_EQ(readFile(plugIn / "Contents/MacOS/Client"), "plug-in " + bundle);
    EXPECT_EQ(present(plugIn / "Contents/Info.plist"), GetParam().listed) << bundle;
    if (GetParam().listed) {
      EXPECT_EQ(readFile(plugIn / "Contents/Info.plist"), "plist " + bundle);
    }
    EXPECT_FALSE(present(updates / (bundle + ".app/Contents/PlugIns/P.app/Contents/Info.plist")));
  }
  EXPECT_EQ(readFile(tmp.path() / "A/b.txt"), "b");
  EXPECT_EQ(worker.total(), 33);
  EXPECT_EQ(worker.progress(), 33);
  EXPECT_TRUE(outcome.complete());
  EXPECT_FALSE(plat::quitting());
}

INSTANTIATE_TEST_SUITE_P(Move, InsideUnpacked,
                         ::testing::Values(InsideCase{"FileOfTheList", true}, InsideCase{"LeftOverFromAnUnpack", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A replace of a file list cut short leaves its temporary file, which stays
// with the lists.
TEST_F(MoveFiles, LeftoversOfTheListsStay) {
  for (const char* name : {"local.xml.tmp", "build.txt.tmp", "REMOTE.XML.tmp"}) writeFile(updates / name, "x");
  runToEnd();
  EXPECT_EQ(worker.total(), 0);
  EXPECT_FALSE(present(tmp.path() / "local.xml.tmp"));
}

// A file that cannot take its place ends at the unhandled-error message; what
// stands there stays.
TEST_F(MoveFiles, PlainFileThatCannotBeMovedReachesTheUnhandledErrorMessage) {
  writeFile(updates / "data", "new");
  writeFile(tmp.path() / "data/keep.txt", "kept");
  test::DialogDriver dialogs;
  worker.Start();
  ASSERT_TRUE(test::waitUntil([&] { return !worker.IsRunning() && plat::quitting() && !dialogs.seen().empty(); }));
  EXPECT_EQ(dialogs.seen()[0].text.rfind("An error occurred. Please notify the author.", 0), 0u);
  EXPECT_EQ(readFile(tmp.path() / "data/keep.txt"), "kept");
  EXPECT_EQ(readFile(updates / "data"), "new");
}

// An unpack that fails half way (here a damaged second entry) takes back what
// it wrote; the archive and the lists stay.
TEST_F(MoveFiles, FailedUnpackRemovesWhatItWrote) {
  fs::path stage = tmp.path() / "zipstage";
  writeFile(stage / "Client.app/Contents/MacOS/Client", "new");
  writeFile(stage / "Extra/data.bin", "DAMAGED-LATER");
  std::string cmd = "cd " + plat::shellQuote(stage.string()) + " && zip -q0r " +
                    plat::shellQuote((updates / "Client.app.zip").string()) + " Client.app Extra";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string bytes = readFile(updates / "Client.app.zip");
  bytes.replace(bytes.find("DAMAGED-LATER"), 7, "XXXXXXX");
  writeFile(updates / "Client.app.zip", bytes);
  writeFile(updates / "remote.xml", "list");
  writeFile(updates / "lib/staged.txt", "staged");
  makeBundle(tmp.path(), "Client.app", "old");
  test::DialogDriver dialogs;
  worker.Start();
  ASSERT_TRUE(test::waitUntil([&] { return !worker.IsRunning() && plat::quitting(); }));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text, "Errore durante l'elaborazione del file Client.app.zip");
  EXPECT_FALSE(present(updates / "Client.app"));
  EXPECT_FALSE(present(updates / "Extra"));
  EXPECT_TRUE(present(updates / "Client.app.zip"));
  EXPECT_EQ(readFile(updates / "remote.xml"), "list");
  EXPECT_EQ(readFile(tmp.path() / "Client.app/Contents/MacOS/Client"), "old");
}

// Real archives with links: a link may lead only within the archive's own
// item; any other link, or an item that is a link, refuses the archive like a
// failed unpack, and the installed item stays.
struct LinkCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> links;  // below the stage -> target ("@" = elsewhere)
  bool accepted;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

class ArchiveLinks : public MoveFiles, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ArchiveLinks, KeepToTheArchivesOwnItem) {
  const LinkCase& c = GetParam();
  const fs::path elsewhere = tmp.path() / "elsewhere";
  writeFile(elsewhere / "victim.sh", "victim");
  fs::permissions(elsewhere / "victim.sh", fs::perms::owner_read | fs::perms::owner_write);
  // Folders there of modes the launcher would change in a tree of its own:
  // opened for the checks, or to be removed.
  const std::pair<const char*, unsigned> outsideFolders[] = {{"shut", 0000}, {"readonly", 0555}, {"", 0555}};
  for (const auto& [folder, mode] : outsideFolders) {
    fs::create_directories(elsewhere / folder);
    fs::permissions(elsewhere / folder, static_cast<fs::perms>(mode));
  }
  fs::path stage = tmp.path() / "zipstage";
  makeBundle(stage, "Client.app", "new");
  writeFile(stage / "Client.app/Contents/Frameworks/A/lib", "lib");
  for (const auto& [at, to] : c.links) {
    fs::create_directories((stage / at).parent_path());
    fs::remove_all(stage / at);
    fs::create_symlink(to[0] == '@' ? elsewhere.string() + to.substr(1) : to, stage / at);
  }
  std::string tops;
  for (const auto& top : fs::directory_iterator(stage)) tops += " " + plat::shellQuote(top.path().filename().string());
  std::string cmd = "cd " + plat::shellQuote(stage.string()) + " && zip -q --symlinks -r " +
                    plat::shellQuote((updates / "Client.app.zip").string()) + tops;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  makeBundle(tmp.path(), "Client.app", "old");
  test::LogCapture log;
  test::DialogDriver dialogs;
  worker.Start();
  ASSERT_TRUE(test::waitUntil([&] { return !worker.IsRunning(); }));
  const fs::path installed = tmp.path() / "Client.app";
  if (c.accepted) {
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(readFile(installed / "Contents/MacOS/Client"), "new");
    for (const auto& [at, to] : c.links) {
      // Only the item leaves the unpack; what lay beside it goes.
      if (at.rfind("Client.app/", 0) == 0) {
        EXPECT_EQ(fs::read_symlink(tmp.path() / at), to) << at;
      } else {
        EXPECT_FALSE(present(tmp.path() / at)) << at;
        EXPECT_FALSE(present(updates / at)) << at;
      }
    }
    EXPECT_FALSE(present(updates / "Client.app.zip"));
    EXPECT_FALSE(present(updates / ".unpacking"));
  } else {
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].text, "Errore durante l'elaborazione del file Client.app.zip");
    EXPECT_TRUE(log.contains("Errore unzip File"));
    EXPECT_FALSE(fs::is_symlink(installed));
    EXPECT_EQ(readFile(installed / "Contents/MacOS/Client"), "old");
    EXPECT_FALSE(present(updates / "Client.app"));
    EXPECT_FALSE(present(updates / "Other"));
  }
  EXPECT_EQ(fs::status(elsewhere / "victim.sh").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readFile(elsewhere / "victim.sh"), "victim");
  for (const auto& [folder, mode] : outsideFolders) {
    EXPECT_EQ(static_cast<unsigned>(fs::status(elsewhere / folder).permissions()), mode) << "elsewhere/" << folder;
  }
  EXPECT_FALSE(present(tmp.path() / "Client.app.bkp"));
}

INSTANTIATE_TEST_SUITE_P(
    Move, ArchiveLinks,
    ::testing::Values(
        LinkCase{"WithinTheItem",
                 {{"Client.app/Contents/Frameworks/Current", "A"},
                  {"Client.app/Contents/MacOS/helper", "../Frameworks/Current/lib"},
                  {"Client.app/Contents/Frameworks/Up", "../../Contents/Frameworks/A"}},
                 true},
        LinkCase{"AbsoluteToElsewhere", {{"Client.app/Contents/MacOS/helper", "@/victim.sh"}}, false},
        LinkCase{"AbsoluteIntoTheItem", {{"Client.app/Contents/MacOS/helper", "/Client.app/Contents/Info"}}, false},
        LinkCase{"RelativeOutOfTheItem", {{"Client.app/Contents/Resources", "../../../elsewhere"}}, false},
        LinkCase{"ChainThatLeavesOnTheWay",
                 {{"Client.app/Contents/Up", ".."}, {"Client.app/Contents/Evil", "Up/../../x"}},
                 false},
        LinkCase{"TopItemIsALink", {{"Client.app", "@"}}, false},
        LinkCase{"Loop", {{"Client.app/Contents/a", "b"}, {"Client.app/Contents/b", "a"}}, false},
        LinkCase{"LinkBesideTheItem", {{"Other/evil", "@"}, {"__MACOSX/Client.app/._Client", "@/victim.sh"}}, true}),
    [](const auto& info) { return std::string(info.param.what); });

// A plain file is installed only where no link on the way (one an earlier
// build left, or the user's) carries it out of the launcher folder; the one
// left out is said, and the run's outcome holds it.
TEST_F(MoveFiles, PlainFileNeverGoesThroughALinkOutOfTheFolder) {
  test::TempDir outside;
  const fs::path elsewhere = outside.path();
  fs::create_directories(tmp.path() / "Client.app/Contents");
  fs::create_directory_symlink(elsewhere, tmp.path() / "Client.app/Contents/Resources");
  fs::create_directory_symlink("Contents", tmp.path() / "Client.app/Inside");
  writeFile(updates / "Client.app/Contents/Resources/pwned.txt", "pwned");
  writeFile(updates / "Client.app/Inside/ok.txt", "ok");
  test::DialogDriver dialogs;
  runToEnd();
  EXPECT_FALSE(present(elsewhere / "pwned.txt"));
  EXPECT_EQ(readFile(tmp.path() / "Client.app/Contents/ok.txt"), "ok");
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text, "Errore durante l'elaborazione del file pwned.txt");
  EXPECT_EQ(outcome.leftOutFiles(), std::vector<std::string>{(tmp.path() / "Client.app/Contents/Resources/pwned.txt").string()});
  EXPECT_FALSE(plat::quitting());
}

// Nor is an archive's item moved through such a link: it is left out and
// said the same way, and the run goes on.
TEST_F(MoveFiles, ArchiveItemNeverGoesThroughALinkOutOfTheFolder) {
  test::TempDir outside;
  fs::create_directories(tmp.path() / "Client.app/Contents");
  fs::create_directory_symlink(outside.path(), tmp.path() / "Client.app/Contents/PlugIns");
  stageArchive("Client.app/Contents/PlugIns/Evil.app.zip", "Evil.app", "evil");
  writeFile(updates / "lib/a.jar", "a");
  test::DialogDriver dialogs;
  runToEnd();
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text, "Errore durante l'elaborazione del file Evil.app.zip");
  EXPECT_EQ(outcome.leftOutFiles(),
            std::vector<std::string>{(tmp.path() / "Client.app/Contents/PlugIns/Evil.app.zip").string()});
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(readFile(tmp.path() / "lib/a.jar"), "a");
  EXPECT_FALSE(plat::quitting());
}

struct ArchiveCase {
  const char* what;
  std::string archive;  // below the updates folder
  bool installed;       // an installed item is in place
  bool staleBackup;     // a ".bkp" is left from an earlier run
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.what; }

class InstallArchive : public MoveFiles, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(InstallArchive, ReplacesTheInstalledItem) {
  const ArchiveCase& c = GetParam();
  std::string unpacked = c.archive.substr(0, c.archive.size() - 4);
  fs::path target = tmp.path() / unpacked;
  fs::path backup = target.string() + ".bkp";
  if (c.installed) makeBundle(tmp.path(), unpacked, "old");
  if (c.staleBackup) makeBundle(tmp.path(), unpacked + ".bkp", "older");
  stageArchive(c.archive, fs::path(unpacked).filename().string(), "new");

  runToEnd();
  fs::path program = target / "Contents/MacOS/Client";
  EXPECT_EQ(readFile(program), "new");
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(present(backup));
  EXPECT_FALSE(present(updates / c.archive));
  EXPECT_FALSE(present(updates / unpacked));
  EXPECT_EQ(worker.statusText(), "Estrazione del file " + fs::path(c.archive).filename().string());
  EXPECT_EQ(worker.progress(), 1);
  EXPECT_FALSE(plat::quitting());
}

INSTANTIATE_TEST_SUITE_P(
    Move, InstallArchive,
    ::testing::Values(ArchiveCase{"NewIntoMissingFolder", "apps/tools/Client.app.zip", false, false},
                      ArchiveCase{"ReplacesWithBackup", "Client.app.zip", true, false},
                      ArchiveCase{"ReplacesOverStaleBackup", "Client.app.zip", true, true},
                      ArchiveCase{"CapitalSuffix", "Client.app.ZIP", true, false},
                      ArchiveCase{"NameWithBlankQuoteDollar", "My \"$HOME` app.app.zip", true, false}),
    [](const auto& info) { return std::string(info.param.what); });

struct FailedCase {
  const char* what;
  bool corrupt;       // the archive cannot be unpacked
  bool staleBackup;
  const char* logged;
};

void PrintTo(const FailedCase& c, std::ostream* os) { *os << c.what; }

class FailedArchive : public MoveFiles, public ::testing::WithParamInterface<FailedCase> {};

// The installed item is untouched or back in place before the message and
// the quit; the archive stays staged.
TEST_P(FailedArchive, KeepsTheInstalledItem) {
  const FailedCase& c = GetParam();
  fs::path target = tmp.path() / "Client.app";
  makeBundle(tmp.path(), "Client.app", "old");
  if (c.staleBackup) makeBundle(tmp.path(), "Client.app.bkp", "older");
  if (c.corrupt) {
    writeFile(updates / "Client.app.zip", "not a zip");
  } else {
    // Holds another item than the one its name promises: the final move fails.
    stageArchive("Client.app.zip", "Other.app", "new");
  }
  test::LogCapture log;
  test::DialogDriver dialogs;
  worker.Start();
  ASSERT_TRUE(test::waitUntil([&] { return !worker.IsRunning() && plat::quitting(); }));
  ASSERT_EQ(dialogs.seen().size(), 1u);
  EXPECT_EQ(dialogs.seen()[0].text, "Errore durante l'elaborazione del file Client.app.zip");
  EXPECT_EQ(readFile(target / "Contents/MacOS/Client"), "old");
  EXPECT_FALSE(present(tmp.path() / "Client.app.bkp"));
  EXPECT_TRUE(present(updates / "Client.app.zip"));
  if (*c.logged) {
    EXPECT_TRUE(log.contains(c.logged));
  }
  EXPECT_EQ(log.contains("Errore move: " + target.string()), c.staleBackup) << "only over a stale backup";
  EXPECT_EQ(worker.progress(), 1);
}

INSTANTIATE_TEST_SUITE_P(Move, FailedArchive,
                         ::testing::Values(FailedCase{"Unpack", true, false, "Errore unzip File"},
                                           FailedCase{"FinalMove", false, false, ""},
                                           FailedCase{"FinalMoveOverStaleBackup", false, true, ""}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
