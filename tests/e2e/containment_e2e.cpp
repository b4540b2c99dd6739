// The built launcher against archives, links and lists that try to carry a
// file out of the launcher folder or make every start fetch again, releases
// that hold the launcher's own names or reach into its bundle, folders the
// user linked elsewhere, files the user lost, and installations stopped dead
// half way: what is outside stays as it was, what is left out is said, and
// each list and each install converges.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

#include "e2e/Launch.h"
#include "flows/updater_fixture.h"
#include "platform/Shell.h"
#include "util/UpdatesFolder.h"

using namespace updtest;
using e2e::clientProgram;
using e2e::Ending;
using e2e::Key;
using test::readFile;
using test::writeFile;

namespace {

// A launcher folder with the built launcher, a stored user, build 1 of the
// client installed (unless a case starts from nothing) and a release server.
class Deployment {
 public:
  explicit Deployment(bool installed) : run(/*online=*/true, /*mainProgram=*/false) {
    fs::copy_file(BUILT_BUNDLE "/Contents/MacOS/SorvelStart", run.folder.executable());
    fs::permissions(run.folder.executable(), fs::perms::owner_all);
    writeFile(root() / "Settings/Info/user.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<user><user_id>42</user_id><username>tester</username></user>");
    run.tools.script("open", "\"$1/Contents/MacOS/Client\"");
    if (installed) {
      writeProgram(root(), 1);
      writeFile(root() / "_updates/build.txt", "1");
    }
  }

  ~Deployment() {
    unsetenv("VOLUMES_DIR");
    unsetenv("JAVA_VMS_DIR");
  }

  fs::path root() const { return run.root(); }
  fs::path outside() const { return elsewhere.path(); }

  // macOS's tools as the stand-ins of tools/macos play them, each call
  // recorded; the volumes they mount and the Java runtimes the system knows
  // are in folders of the test's own.
  void useMacTools() {
    for (const char* tool : {"java_home", "hdiutil", "pkgutil", "osascript", "installer"}) run.tools.standIn(tool);
    setenv("VOLUMES_DIR", volumes().c_str(), 1);
    setenv("JAVA_VMS_DIR", runtimes().c_str(), 1);
  }
  fs::path volumes() const { return run.tmp.path() / "Volumes"; }
  fs::path runtimes() const { return run.tmp.path() / "JavaVirtualMachines"; }
  bool nothingMounted() const { return !fs::exists(volumes()) || fs::is_empty(volumes()); }

  // A bundle Client.app below folder whose program logs its build.
  static void writeProgram(const fs::path& folder, int build) {
    const fs::path program = folder / "Client.app/Contents/MacOS/Client";
    writeFile(program, clientProgram(build));
    fs::permissions(program, fs::perms::owner_all);
  }

  // The archive of what stage holds, links stored as links.
  static std::string zipOf(const fs::path& stage, const std::string& archive = "Client.app.zip") {
    std::string tops;
    for (const auto& top : fs::directory_iterator(stage)) tops += " " + plat::shellQuote(top.path().filename().string());
    const std::string cmd = "cd " + plat::shellQuote(stage.string()) + " && zip -qry " + archive + tops;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string bytes = readFile(stage / archive);
    fs::remove(stage / archive);
    return bytes;
  }

  // The server's list from now on.
  void serve(int build, std::vector<ReleaseFile> files) {
    run.build = std::to_string(build);
    run.files = std::move(files);
  }

  // One start of the launcher, its dialogs answered with key.
  Ending start(Key key = Key::Return, bool online = true) {
    return start([key] { return key; }, online);
  }
  // One start, the user pressing whatever keys() names at each moment.
  Ending start(const std::function<Key()>& keys, bool online = true) {
    run.tools.stub("ping", "", online ? 0 : 1);
    return e2e::launch(run.folder.executable(), pidFile(), {}, keys, run.tmp.path() / "launcher.log");
  }

  // The server sends half of the file at path, waits until the launcher has
  // received it into `receiving` (below the updates folder), runs then() and
  // holds the connection open until the run ends. Returns a flag set once
  // then() has run.
  std::shared_ptr<std::atomic<bool>> holdHalfWay(const std::string& path, const std::string& content,
                                                 std::function<void()> then = [] {},
                                                 const std::string& receiving = kDownloadFile) {
    auto reached = std::make_shared<std::atomic<bool>>(false);
    const fs::path into = root() / "_updates" / receiving;
    run.hook = [this, path, content, then, reached, into](const httplib::Request& req, httplib::Response& res) {
      if (req.path != path) return false;
      res.set_content_provider(content.size(), "application/octet-stream",
                               [this, content, then, reached, into](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(content.data(), content.size() / 2);
                                 std::error_code ec;
                                 for (int i = 0; i < 500 && !(fs::file_size(into, ec) >= content.size() / 2 && !ec);
                                      ++i) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 }
                                 then();
                                 *reached = true;
                                 run.release.wait();
                                 return false;
                               });
      return true;
    };
    return reached;
  }
  // Kills the launcher as a forced quit would.
  void killLauncher() {
    std::error_code ec;
    if (fs::exists(pidFile(), ec)) ::kill(std::stoi(readFile(pidFile())), SIGKILL);
  }

  // One more start, which finds everything in place and fetches nothing.
  void startFetchingNothing() {
    const size_t fetched = run.requests().size();
    ASSERT_EQ(start().exitCode, 0);
    EXPECT_EQ(run.requests().size(), fetched) << "a start fetched again";
  }

  // The next start stops dead right after `mv` moved something to a place
  // that matches the shell pattern.
  void killAfterMoving(const std::string& pattern) {
    const std::string pid = plat::shellQuote(pidFile().string());
    run.tools.script("mv", "/usr/bin/mv \"$@\" || exit $?\n[ -f " + pid + " ] || exit 0\ncase \"$2\" in " + pattern +
                               ") kill -9 \"$(cat " + pid + ")\";; esac");
  }
  void killNoMore() { fs::remove(run.tmp.path() / "launcher.pid"), run.tools.script("mv", "exec /usr/bin/mv \"$@\""); }

  std::string started() const {
    std::error_code ec;
    return fs::exists(root() / "started.log", ec) ? readFile(root() / "started.log") : "";
  }
  std::string build() const { return readFile(root() / "_updates/build.txt"); }
  // What the launcher logged over all its starts.
  std::string log() const {
    std::error_code ec;
    return fs::exists(run.tmp.path() / "launcher.log", ec) ? readFile(run.tmp.path() / "launcher.log") : "";
  }

  // Nothing below the folder is a link, but those of the bundles' own.
  void expectNoStrayLinks() const {
    for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_symlink()) continue;
      const std::string at = it->path().lexically_relative(root()).string();
      EXPECT_EQ(at.rfind("Client.app/Contents/Frameworks/", 0), 0u) << at;
    }
  }

  UpdateRun run;
  test::TempDir elsewhere;

 private:
  fs::path pidFile() const { return run.tmp.path() / "launcher.pid"; }
};

// A framework inside the bundle, linked the usual way.
void writeFramework(const fs::path& stage) {
  const fs::path fw = stage / "Client.app/Contents/Frameworks/Foo.framework";
  writeFile(fw / "Versions/A/Foo", "foo library");
  fs::create_directory_symlink("A", fw / "Versions/Current");
  fs::create_symlink("Versions/Current/Foo", fw / "Foo");
}

void expectFrameworkWorks(const fs::path& root) {
  const fs::path fw = root / "Client.app/Contents/Frameworks/Foo.framework";
  EXPECT_TRUE(fs::is_symlink(fw / "Foo"));
  EXPECT_EQ(fs::read_symlink(fw / "Versions/Current"), "A");
  EXPECT_EQ(readFile(fw / "Foo"), "foo library");
}

// Every file and folder below folder, with what each file holds.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> items;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    items[it->path().lexically_relative(folder).string()] = it->is_regular_file() ? readFile(it->path()) : "(folder)";
  }
  return items;
}

// Bytes that no archive shrinks, so that half an archive is half its bytes.
std::string noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<char>(seed >> 24);
  }
  return bytes;
}

struct Case {
  const char* what;
  bool installed;  // build 1 is in place before the first start
  std::function<void(Deployment&)> play;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Containment : public ::testing::TestWithParam<Case> {};

TEST_P(Containment, NothingLeavesTheFolderAndEveryStartConverges) {
  Deployment d(GetParam().installed);
  GetParam().play(d);
  EXPECT_TRUE(fs::is_empty(d.outside()) || fs::exists(d.outside() / "kept")) << "something reached outside";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Containment,
    ::testing::Values(
        // Made with the Finder's "Compress": "__MACOSX" beside the bundle.
        // Then an ordinary update.
        Case{"FinderArchiveThenAnOrdinaryUpdate", true,
             [](Deployment& d) {
               test::TempDir stage;
               Deployment::writeProgram(stage.path(), 2);
               writeFramework(stage.path());
               writeFile(stage.path() / "__MACOSX/Client.app/Contents/._Info.plist", "resource fork");
               writeFile(stage.path() / "__MACOSX/._Client.app", "resource fork");
               d.serve(2, {{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(d.started(), "client 2\n");
               expectFrameworkWorks(d.root());

               fs::remove_all(stage.path() / "__MACOSX");
               Deployment::writeProgram(stage.path(), 3);
               d.serve(3, {{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())},
                           {"dist/live/lib/core.jar", "core 3"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "3");
               EXPECT_EQ(d.started(), "client 2\nclient 3\n");
               EXPECT_EQ(readFile(d.root() / "lib/core.jar"), "core 3");
               expectFrameworkWorks(d.root());
               for (const char* gone : {"__MACOSX", "_updates/__MACOSX", "Client.app/Contents/._Info.plist"}) {
                 EXPECT_FALSE(fs::exists(d.root() / gone)) << gone;
               }
               d.expectNoStrayLinks();
               EXPECT_FALSE(fs::exists(d.root() / "_updates/.unpacking"));
             }},
        // Build 2's archive plants a link to an outside folder beside its
        // bundle while the same build stages files in that link's folder;
        // build 3 then lists files below the link.
        Case{"LinkPlantedOverTwoBuilds", true,
             [](Deployment& d) {
               writeFile(d.outside() / "kept/precious.txt", "precious");
               test::TempDir stage;
               Deployment::writeProgram(stage.path(), 2);
               fs::create_directories(stage.path() / "data");
               fs::create_directory_symlink(d.outside() / "kept", stage.path() / "data/evil");
               d.serve(2, {{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())},
                           {"dist/live/data/config.txt", "config 2"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(readFile(d.root() / "data/config.txt"), "config 2");
               EXPECT_FALSE(fs::exists(fs::symlink_status(d.root() / "data/evil")));
               EXPECT_FALSE(fs::exists(fs::symlink_status(d.root() / "_updates/data/evil")));

               d.serve(3, {{"dist/live/data/evil/precious.txt", "overwritten"},
                           {"dist/live/data/evil/planted.sh", "#!/bin/sh\n"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(readFile(d.outside() / "kept/precious.txt"), "precious");
               EXPECT_FALSE(fs::exists(d.outside() / "kept/planted.sh"));
               EXPECT_EQ(readFile(d.root() / "data/evil/precious.txt"), "overwritten");
               d.expectNoStrayLinks();
             }},
        // An update stopped right after the bundle was moved aside, its
        // backup then swapped for a link to an outside bundle: an offline
        // start never runs what the link leads to.
        Case{"BackupSwappedForALink", true,
             [](Deployment& d) {
               test::TempDir stage;
               Deployment::writeProgram(stage.path(), 2);
               d.serve(2, {{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())}});
               d.killAfterMoving("*/launcher/Client.app.bkp");
               ASSERT_TRUE(d.start().killed);
               d.killNoMore();
               ASSERT_TRUE(fs::is_directory(d.root() / "Client.app.bkp"));
               fs::remove_all(d.root() / "Client.app.bkp");
               const fs::path evil = d.outside() / "kept/Evil";
               writeFile(evil / "Client.app/Contents/MacOS/Client", "#!/bin/sh\necho evil > '" +
                                                                        (evil / "ran").string() + "'\n");
               fs::permissions(evil / "Client.app/Contents/MacOS/Client", fs::perms::owner_all);
               fs::create_directory_symlink(evil / "Client.app", d.root() / "Client.app.bkp");
               ASSERT_EQ(d.start(Key::Return, /*online=*/false).exitCode, 0);
               EXPECT_FALSE(fs::exists(evil / "ran"));
               EXPECT_FALSE(fs::exists(fs::symlink_status(d.root() / "Client.app")));
               EXPECT_TRUE(fs::is_symlink(d.root() / "Client.app.bkp"));
               EXPECT_TRUE(fs::exists(evil / "Client.app/Contents/MacOS/Client"));
             }},
        // A folder the user moved to another disk and linked, an archive a
        // new build adds below it, and the archive item's backup waiting
        // there: the archive is said and left out as a plain file there is,
        // the rest goes in, the build stays unrecorded, and the client opens
        // at every start; later starts fetch nothing.
        Case{"FolderLinkedOutside", true,
             [](Deployment& d) {
               writeFile(d.outside() / "kept/X.app.bkp/Contents/MacOS/X", "outside");
               fs::create_directory_symlink(d.outside() / "kept", d.root() / "sub");
               const auto before = snapshot(d.outside() / "kept");
               test::TempDir stage;
               writeFile(stage.path() / "X.app/Contents/MacOS/X", "x");
               d.serve(2, {{"dist/live/sub/X.app.zip", Deployment::zipOf(stage.path(), "X.app.zip")},
                           {"dist/live/data/a.txt", "a 2"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "1");
               EXPECT_EQ(readFile(d.root() / "data/a.txt"), "a 2");
               EXPECT_NE(d.log().find("File left out, the build stays unrecorded: " + (d.root() / "sub/X.app.zip").string() +
                                      ": Errore durante l'elaborazione del file X.app.zip"),
                         std::string::npos)
                   << d.log();
               for (bool online : {false, true}) {
                 const size_t fetched = d.run.requests().size();
                 ASSERT_EQ(d.start(Key::Return, online).exitCode, 0);
                 EXPECT_EQ(d.run.requests().size(), fetched);
                 EXPECT_TRUE(fs::exists(d.outside() / "kept/X.app.bkp/Contents/MacOS/X"));
                 EXPECT_FALSE(fs::exists(d.outside() / "kept/X.app"));
                 EXPECT_EQ(snapshot(d.outside() / "kept"), before);
                 EXPECT_EQ(d.build(), "1");
               }
               EXPECT_EQ(d.started(), "client 1\nclient 1\nclient 1\n");
             }},
        // A file of the list inside the item its archive installs, then an
        // update of the archive alone.
        Case{"FileInsideTheArchivesItem", true,
             [](Deployment& d) {
               test::TempDir stage;
               Deployment::writeProgram(stage.path(), 2);
               d.serve(2, {{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())},
                           {"dist/live/_osx_/Client.app/Contents/extra.txt", "extra"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(readFile(d.root() / "Client.app/Contents/extra.txt"), "extra");
               EXPECT_EQ(d.run.requests().size(), 2u);
               d.startFetchingNothing();
               EXPECT_EQ(d.started(), "client 2\nclient 2\n");

               // Build 3 changes the bundle alone: the file stays in it.
               Deployment::writeProgram(stage.path(), 3);
               d.serve(3, {{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())},
                           {"dist/live/_osx_/Client.app/Contents/extra.txt", "extra"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "3");
               EXPECT_EQ(readFile(d.root() / "Client.app/Contents/extra.txt"), "extra");
               EXPECT_EQ(d.started(), "client 2\nclient 2\nclient 3\n");
             }},
        // A first installation stopped dead right after the bundle was moved
        // into place; at the next start nobody answers anything, so any
        // question would hold it.
        Case{"FirstInstallationCutShort", false,
             [](Deployment& d) {
               test::TempDir stage;
               Deployment::writeProgram(stage.path(), 1);
               std::vector<ReleaseFile> files{{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())}};
               for (int i = 0; i < 50; ++i) {
                 files.push_back({"dist/live/lib/f" + std::to_string(i) + ".jar", "jar " + std::to_string(i)});
               }
               d.serve(1, files);
               d.killAfterMoving("*/launcher/Client.app");
               ASSERT_TRUE(d.start().killed);
               d.killNoMore();
               ASSERT_TRUE(fs::exists(d.root() / "Client.app/Contents/MacOS/Client"));
               ASSERT_EQ(d.start(Key::None).exitCode, 0) << "it asked";
               EXPECT_EQ(d.build(), "1");
               for (int i = 0; i < 50; ++i) {
                 const fs::path jar = d.root() / ("lib/f" + std::to_string(i) + ".jar");
                 EXPECT_EQ(readFile(jar), "jar " + std::to_string(i)) << jar;
               }
               EXPECT_EQ(d.started(), "client 1\n");
               EXPECT_FALSE(fs::exists(d.root() / "_updates/installing.xml"));
               EXPECT_FALSE(fs::exists(d.root() / "_updates/.unpacking"));
             }},
        // A release folder that holds the launcher's own names (its own
        // build, a list, a folder named like the install record) and a file
        // whose download fails: nothing is recorded; the next start fetches
        // that file alone and records the build, and the one after fetches
        // nothing.
        Case{"ReleaseHoldsTheLaunchersOwnNames", true,
             [](Deployment& d) {
               auto failing = std::make_shared<std::atomic<bool>>(true);
               d.run.hook = [failing](const httplib::Request& req, httplib::Response& res) {
                 if (!*failing || req.path != "/dist/live/lib/b.jar") return false;
                 res.status = 404;
                 return true;
               };
               d.serve(2, {{"dist/live/build.txt", "2"},
                           {"dist/live/remote.xml", "not a list"},
                           {"dist/live/installing.xml/foo.txt", "foo"},
                           {"dist/live/lib/a.jar", "a 2"},
                           {"dist/live/lib/b.jar", "b 2"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "1");
               EXPECT_FALSE(fs::exists(d.root() / "_updates/local.xml"));
               EXPECT_TRUE(fs::is_regular_file(d.root() / "_updates/installing.xml"));
               EXPECT_EQ(readFile(d.root() / "lib/a.jar"), "a 2");
               EXPECT_FALSE(fs::exists(d.root() / "lib/b.jar"));

               *failing = false;
               const size_t before = d.run.requests().size();
               ASSERT_EQ(d.start().exitCode, 0);
               const std::vector<std::string> all = d.run.requests();
               EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
                         std::vector<std::string>{"/dist/live/lib/b.jar"});
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(readFile(d.root() / "lib/b.jar"), "b 2");
               EXPECT_FALSE(fs::exists(d.root() / "_updates/installing.xml"));

               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.run.requests().size(), all.size()) << "the third start fetched again";
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(d.started(), "client 1\nclient 1\nclient 1\n");
               for (const char* name : {"build.txt", "remote.xml", "installing.xml"}) {
                 EXPECT_FALSE(fs::exists(d.root() / name)) << name;
               }
             }},
        // The user moved the updates folder to another disk and linked it:
        // the link goes, and the folder it led to stays exactly as it was.
        Case{"UpdatesFolderLinkedElsewhere", true,
             [](Deployment& d) {
               const fs::path moved = d.outside() / "kept";
               fs::rename(d.root() / "_updates", moved);
               writeFile(moved / "notes.txt", "notes");
               writeFile(moved / "photos/beach.jpg", "beach");
               // What reads like an install record there is no record of this launcher's.
               writeFile(moved / "installing.xml", "<install><mode>update</mode><build>1</build></install>");
               // Nor is a Java installer image there one that this launcher left.
               writeFile(moved / kJavaImage, "image");
               fs::create_directory_symlink(moved, d.root() / "_updates");
               const auto before = snapshot(moved);
               d.serve(2, {{"dist/live/lib/a.jar", "a 2"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(snapshot(moved), before);
               EXPECT_TRUE(fs::is_directory(fs::symlink_status(d.root() / "_updates")));
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(readFile(d.root() / "lib/a.jar"), "a 2");
               for (const char* name : {"notes.txt", "photos"}) EXPECT_FALSE(fs::exists(d.root() / name)) << name;
             }},
        // A folder the user moved to another disk and linked: the file the
        // list puts below it stays out and is said, the rest goes in, and the
        // build stays unrecorded.
        Case{"FileBelowAUsersLink", true,
             [](Deployment& d) {
               const fs::path moved = d.outside() / "kept";
               writeFile(moved / "x.txt", "old x");
               fs::create_directory_symlink(moved, d.root() / "data");
               d.serve(2, {{"dist/live/data/x.txt", "new x"}, {"dist/live/lib/a.jar", "a 2"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(readFile(moved / "x.txt"), "old x");
               EXPECT_EQ(readFile(d.root() / "lib/a.jar"), "a 2");
               EXPECT_EQ(d.build(), "1");
               EXPECT_NE(d.log().find("File left out, the build stays unrecorded: " + (d.root() / "data/x.txt").string() +
                                      ": Errore durante l'elaborazione del file x.txt"),
                         std::string::npos)
                   << d.log();
               EXPECT_EQ(d.started(), "client 1\n");
             }},
        // A release's own "build.txt", "local.xml" and "remote.xml" deeper down
        // are its files like any other: each goes in before the build is
        // recorded, and the next start fetches nothing.
        Case{"DeeperOwnNamesAreReleaseFiles", true,
             [](Deployment& d) {
               const std::vector<ReleaseFile> files{{"dist/live/data/build.txt", "data build"},
                                                    {"dist/live/docs/local.xml", "docs list"},
                                                    {"dist/live/lib/remote.xml", "lib list"}};
               d.serve(2, files);
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "2");
               for (const auto& [at, content] : {std::pair{"data/build.txt", "data build"},
                                                 std::pair{"docs/local.xml", "docs list"},
                                                 std::pair{"lib/remote.xml", "lib list"}}) {
                 EXPECT_EQ(readFile(d.root() / at), content) << at;
                 EXPECT_FALSE(fs::exists(d.root() / "_updates" / at)) << at;
               }
               EXPECT_EQ(d.run.requests().size(), 3u);
               d.startFetchingNothing();
               EXPECT_EQ(d.started(), "client 1\nclient 1\n");
             }},
        // A folder on a volume of its own, as a second disk is: a user's file
        // beside a new one at its would-be temporary name stays, a release's
        // "c.txt.tmp" and "c.txt" both go in, and so does a file whose name is
        // as long as the volume takes.
        Case{"FolderOnAnotherVolume", true,
             [](Deployment& d) {
               test::SmallDisk disk(d.root() / "data", 4 << 20);
               if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
               writeFile(d.root() / "data/a.txt.tmp", "the user's");
               writeFile(d.root() / "data/c.txt", "c 1");
               const std::string longest(255, 'n');
               const std::string nearly = std::string(252, 'm');
               d.serve(2, {{"dist/live/data/a.txt", "a 2"},
                           {"dist/live/data/c.txt.tmp", "c tmp 2"},
                           {"dist/live/data/c.txt", "c 2"},
                           {"dist/live/data/" + nearly, "nearly"},
                           {"dist/live/data/" + longest, "longest"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "2");
               const std::map<std::string, std::string> expected{
                   {"a.txt", "a 2"}, {"a.txt.tmp", "the user's"}, {"c.txt", "c 2"},
                   {"c.txt.tmp", "c tmp 2"}, {nearly, "nearly"}, {longest, "longest"}};
               EXPECT_EQ(snapshot(d.root() / "data"), expected);
               d.startFetchingNothing();
               EXPECT_EQ(d.started(), "client 1\nclient 1\n");
             }},
        // An archive whose item is the updates folder itself is passed over:
        // the folder stays where it is with what it holds, and the run records.
        Case{"ArchiveOfTheUpdatesFolder", true,
             [](Deployment& d) {
               test::TempDir stage;
               writeFile(stage.path() / "_updates/build.txt", "99");
               writeFile(stage.path() / "_updates/installing.xml", "<install><mode>install</mode></install>");
               d.serve(2, {{"dist/live/_updates.zip", Deployment::zipOf(stage.path(), "_updates.zip")},
                           {"dist/live/lib/a.jar", "a 2"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(readFile(d.root() / "lib/a.jar"), "a 2");
               EXPECT_FALSE(fs::exists(d.root() / "_updates.bkp"));
               EXPECT_FALSE(fs::exists(d.root() / "_updates/_updates.zip"));
               EXPECT_FALSE(fs::exists(d.root() / "_updates/installing.xml"));
               EXPECT_NE(d.log().find("Passed over, the archive would unpack over the updates folder: dist/live/_updates.zip"),
                         std::string::npos);
               EXPECT_EQ(d.run.requests().size(), 1u);
               d.startFetchingNothing();
               EXPECT_EQ(d.started(), "client 1\nclient 1\n");
             }},
        // The Java installer image cancelled half way, then Java in place
        // with a whole image left by an installation stopped dead: no image
        // ever stands beside the launcher or stays in the updates folder, and
        // the build is recorded.
        Case{"JavaInstallerCancelledThenJavaInPlace", true,
             [](Deployment& d) {
               const fs::path image = fs::path("_updates") / kJavaImage;
               d.run.tools.stub("java", "java version \"1.7.0_80\"\n", 0, test::Tools::Stream::err);
               d.serve(2, {{"dist/live/lib/core.jar", "core 2"}});
               auto halfIn = d.holdHalfWay("/java/jre.dmg", noise(256 << 10, 5), [] {}, kJavaImage);
               EXPECT_EQ(d.start([halfIn] { return *halfIn ? Key::Escape : Key::Return; }).exitCode, 0);
               EXPECT_TRUE(*halfIn);
               EXPECT_FALSE(fs::exists(fs::symlink_status(d.root() / image)));
               EXPECT_EQ(d.build(), "1");

               writeFile(d.root() / image, "a whole image");
               d.run.tools.stub("java", "java version \"1.8.0_161\"\n", 0, test::Tools::Stream::err);
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(readFile(d.root() / "lib/core.jar"), "core 2");
               for (const fs::path& at : {d.root() / image, d.root() / kJavaImage}) {
                 EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << at;
               }
               d.startFetchingNothing();
               EXPECT_EQ(d.started(), "client 1\nclient 1\n");
             }},
        // Java 17 on PATH with Java 8 beside it: no question, the client is
        // installed and opens. Without the Java 8 the question comes, and its
        // "No" ends the start before the update's own question.
        Case{"AJava8BesideANewerJava", false,
             [](Deployment& d) {
               d.useMacTools();
               d.run.tools.stub("java", "openjdk version \"17.0.9\" 2023-10-17\n", 0, test::Tools::Stream::err);
               test::installJavaRuntime(d.runtimes(), "17.0.9");
               test::installJavaRuntime(d.runtimes(), "1.8.0_391");
               test::TempDir stage;
               Deployment::writeProgram(stage.path(), 1);
               d.serve(1, {{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())}});
               ASSERT_EQ(d.start(Key::None).exitCode, 0) << "it asked";
               EXPECT_EQ(d.build(), "1");
               EXPECT_EQ(d.started(), "client 1\n");

               fs::remove_all(d.runtimes() / "jdk-1.8.0_391.jdk");
               d.serve(2, {{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())},
                           {"dist/live/lib/a.jar", "a 2"}});
               ASSERT_EQ(d.start(Key::Escape).exitCode, 0);
               EXPECT_EQ(d.build(), "1");
               EXPECT_EQ(d.started(), "client 1\n") << "the update's question came instead";
               EXPECT_EQ(d.run.requests().size(), 1u);
               EXPECT_EQ(d.run.tools.calls("java_home").size(), 2u);
             }},
        // Java 17 alone: the question, then a Java 8 image named other than
        // the one the launcher knew, installed by the stand-ins; the update
        // goes on, and no volume stays mounted.
        Case{"AnyJava8Image", true,
             [](Deployment& d) {
               d.useMacTools();
               d.run.tools.stub("java", "openjdk version \"17.0.9\" 2023-10-17\n", 0, test::Tools::Stream::err);
               test::installJavaRuntime(d.runtimes(), "17.0.9");
               const std::string bytes =
                   test::diskImage("JDK 8 Update 391",
                                   {{"JDK 8 Update 391.pkg", "Signature: Developer ID Installer: Java Vendor\n"}},
                                   d.run.tmp.path() / "image");
               d.run.hook = [bytes](const httplib::Request& req, httplib::Response& res) {
                 if (req.path != "/java/jre.dmg") return false;
                 res.set_content(bytes, "application/octet-stream");
                 return true;
               };
               d.serve(2, {{"dist/live/lib/core.jar", "core 2"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(readFile(d.root() / "lib/core.jar"), "core 2");
               EXPECT_EQ(d.started(), "client 1\n");
               EXPECT_TRUE(d.nothingMounted());
               EXPECT_FALSE(fs::exists(fs::symlink_status(d.root() / "_updates" / kJavaImage)));
               const auto installer = d.run.tools.calls("installer");
               ASSERT_EQ(installer.size(), 1u);
               EXPECT_EQ(installer[0], (std::vector<std::string>{"-verbose", "-package",
                                                                 (d.volumes() / "JDK 8 Update 391/JDK 8 Update 391.pkg").string(),
                                                                 "-target", "/"}));
             }},
        // A bundle that macOS runs from a temporary read-only copy
        // (translocated, as a quarantined bundle started where it was
        // unpacked): one message, held until the user dismisses it, then the
        // end. Nothing is written beside it and nobody is asked anything.
        Case{"StartedFromATranslocatedCopy", true,
             [](Deployment& d) {
               const fs::path copy = d.run.tmp.path() /
                                     "private/var/folders/x7/T/AppTranslocation/6B1F0D2E-0C4A-4D39-9B0E-2A5C8F41D7A3/d";
               fs::create_directories(copy / "Settings");
               fs::copy(d.root() / "SorvelStart.app", copy / "SorvelStart.app", fs::copy_options::recursive);
               fs::copy_file(d.root() / "start.xml", copy / "start.xml");
               fs::copy(d.root() / "Settings", copy / "Settings", fs::copy_options::recursive);
               d.serve(2, {{"dist/live/lib/a.jar", "a 2"}});
               const auto before = snapshot(copy);
               const auto from = std::chrono::steady_clock::now();
               auto held = [from] { return std::chrono::steady_clock::now() - from > std::chrono::seconds(3); };
               const Ending ending = e2e::launch(copy / "SorvelStart.app/Contents/MacOS/SorvelStart", {}, {},
                                                 [held] { return held() ? Key::Return : Key::None; },
                                                 d.run.tmp.path() / "launcher.log");
               EXPECT_EQ(ending.exitCode, 0);
               EXPECT_TRUE(held()) << "it ended without a message to dismiss";
               EXPECT_EQ(snapshot(copy), before);
               EXPECT_TRUE(d.run.listQueries().empty());
               EXPECT_TRUE(d.run.requests().empty());
               EXPECT_TRUE(d.run.tools.calls("ping").empty());
               EXPECT_NE(d.log().find("Started from a temporary read-only copy: " + copy.string()), std::string::npos)
                   << d.log();
               EXPECT_EQ(d.started(), "");
             }},
        // A first installation from a list of archives whose items would be
        // no file: "", ".", "..", "lib/." and "lib/". Each is passed over,
        // the other files go in and the client opens.
        Case{"ArchivesWhoseItemNamesNoFile", false,
             [](Deployment& d) {
               test::TempDir stage;
               Deployment::writeProgram(stage.path(), 1);
               writeFile(stage.path() / "x/y.txt", "y");
               const std::string other = Deployment::zipOf(stage.path(), "other.zip");
               fs::remove_all(stage.path() / "x");
               const std::vector<std::string> archives{".zip", "..zip", "...zip", "lib/..zip", "lib/.zip"};
               std::vector<ReleaseFile> files{{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())}};
               for (const std::string& a : archives) files.push_back({"dist/live/" + a, other});
               files.push_back({"dist/live/lib/a.jar", "a"});
               d.serve(1, files);
               ASSERT_EQ(d.start(Key::None).exitCode, 0) << "it asked";
               EXPECT_EQ(d.build(), "1");
               EXPECT_EQ(readFile(d.root() / "lib/a.jar"), "a");
               for (const std::string& a : archives) {
                 EXPECT_NE(d.log().find("Passed over, the archive's item names no file: dist/live/" + a), std::string::npos)
                     << a;
               }
               EXPECT_EQ(d.run.requests().size(), 2u);
               EXPECT_FALSE(fs::exists(d.root() / "x"));
               EXPECT_FALSE(fs::exists(d.root() / "lib/.unpacking"));
               EXPECT_FALSE(fs::exists(d.root() / "_updates/installing.xml"));
               d.startFetchingNothing();
               EXPECT_EQ(d.started(), "client 1\nclient 1\n");
             }},
        // A first installation from a list whose entries name folders: they
        // are passed over, the installation completes and the client opens.
        Case{"EntriesThatNameNoFile", false,
             [](Deployment& d) {
               test::TempDir stage;
               Deployment::writeProgram(stage.path(), 1);
               d.serve(1, {{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())},
                           {"dist/live/data/", ""},
                           {"dist/live/docs/.", ""},
                           {"dist/live/docs/..", ""},
                           {"dist/live/lib/a.jar", "a"}});
               ASSERT_EQ(d.start(Key::None).exitCode, 0) << "it asked";
               EXPECT_EQ(d.build(), "1");
               EXPECT_EQ(readFile(d.root() / "lib/a.jar"), "a");
               for (const char* name : {"dist/live/data/", "dist/live/docs/.", "dist/live/docs/.."}) {
                 EXPECT_NE(d.log().find("Passed over, the entry names no file: " + std::string(name)), std::string::npos)
                     << name;
               }
               EXPECT_EQ(d.run.requests().size(), 2u);
               d.startFetchingNothing();
               EXPECT_EQ(d.started(), "client 1\nclient 1\n");
             }},
        // A link planted in the updates folder where a download would stand,
        // leading to a file outside that holds the new build's bytes: first
        // for a plain file of build 2, then for a file inside the item of an
        // archive that build 3 replaces. It passes for no download. Each build
        // is recorded only once its files stand beside the launcher, within
        // two starts, and the files outside are never touched.
        Case{"LinksAmongTheDownloads", true,
             [](Deployment& d) {
               const fs::path extra = "Client.app/Contents/extra.txt";
               auto plant = [&](const fs::path& at, const std::string& content) {
                 writeFile(d.outside() / "kept" / at.filename(), content);
                 fs::create_directories((d.root() / "_updates" / at).parent_path());
                 fs::create_symlink(d.outside() / "kept" / at.filename(), d.root() / "_updates" / at);
               };
               // Two starts at most; a build is recorded only with its files.
               auto converge = [&](int build, const std::map<fs::path, std::string>& files) {
                 for (int start = 1; start <= 2; ++start) {
                   ASSERT_EQ(d.start().exitCode, 0);
                   if (d.build() != std::to_string(build)) continue;
                   for (const auto& [at, content] : files) {
                     EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d.root() / at))) << at;
                     EXPECT_EQ(readFile(d.root() / at), content) << at;
                   }
                 }
                 EXPECT_EQ(d.build(), std::to_string(build));
                 d.startFetchingNothing();
               };

               writeFile(d.root() / "data/a.txt", "a 1");
               plant("data/a.txt", "a 2");
               d.serve(2, {{"dist/live/data/a.txt", "a 2"}});
               converge(2, {{"data/a.txt", "a 2"}});
               EXPECT_EQ(readFile(d.outside() / "kept/a.txt"), "a 2");

               writeFile(d.root() / extra, "extra");
               plant(extra, "extra");
               test::TempDir stage;
               Deployment::writeProgram(stage.path(), 3);
               d.serve(3, {{"dist/live/data/a.txt", "a 2"},
                           {"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())},
                           {"dist/live/_osx_/Client.app/Contents/extra.txt", "extra"}});
               converge(3, {{"data/a.txt", "a 2"}, {extra, "extra"}});
               EXPECT_EQ(readFile(d.outside() / "kept/extra.txt"), "extra");
               d.expectNoStrayLinks();
             }},
        // A link to an outside folder put in place of a staged folder while
        // a file for it downloads: the file never goes through it, it is said
        // and left out, and the build stays unrecorded; the next start brings
        // it in.
        Case{"StagedFolderSwappedForALinkDuringItsDownload", true,
             [](Deployment& d) {
               const fs::path folder = d.root() / "_updates/data";
               auto swapped = std::make_shared<std::atomic<bool>>(false);
               d.run.hook = [&d, folder, swapped](const httplib::Request& req, httplib::Response&) {
                 if (req.path == "/dist/live/data/x.txt" && !swapped->exchange(true)) {
                   fs::remove_all(folder);
                   fs::create_directory_symlink(d.outside(), folder);
                 }
                 return false;
               };
               d.serve(2, {{"dist/live/data/x.txt", "x 2"}, {"dist/live/lib/a.jar", "a 2"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_TRUE(*swapped);
               EXPECT_TRUE(fs::is_empty(d.outside()));
               EXPECT_EQ(readFile(d.root() / "lib/a.jar"), "a 2");
               EXPECT_EQ(d.build(), "1");
               EXPECT_NE(d.log().find("File left out, the build stays unrecorded: " + (folder / "x.txt").string() +
                                      ": Errore durante il download del file x.txt"),
                         std::string::npos)
                   << d.log();
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(readFile(d.root() / "data/x.txt"), "x 2");
               EXPECT_EQ(d.build(), "2");
             }},
        // A first installation from a list without a build: the list and its
        // empty build are recorded, and the next two starts fetch nothing.
        // Build 2 then goes in, a list without a build takes its place, and
        // build 2 served again comes back whole: no build stays recorded for
        // files that are no longer its own.
        Case{"ListWithoutABuild", false,
             [](Deployment& d) {
               test::TempDir stage;
               Deployment::writeProgram(stage.path(), 1);
               d.serve(1, {{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())},
                           {"dist/live/lib/a.jar", "a"}});
               d.run.build = "";
               ASSERT_EQ(d.start(Key::None).exitCode, 0) << "a first installation asked";
               EXPECT_EQ(readFile(d.root() / "lib/a.jar"), "a");
               EXPECT_EQ(d.build(), "");
               EXPECT_EQ(readFile(d.root() / "_updates/local.xml"), fileListXml("", d.run.files));
               EXPECT_FALSE(fs::exists(d.root() / "_updates/installing.xml"));
               EXPECT_EQ(d.run.requests().size(), 2u);
               for (int start = 2; start <= 3; ++start) d.startFetchingNothing();
               EXPECT_EQ(d.started(), "client 1\nclient 1\nclient 1\n");

               Deployment::writeProgram(stage.path(), 2);
               const std::vector<ReleaseFile> two{{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())},
                                                  {"dist/live/lib/a.jar", "a 2"}};
               d.serve(2, two);
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "2");
               Deployment::writeProgram(stage.path(), 3);
               d.serve(0, {{"dist/live/_osx_/Client.app.zip", Deployment::zipOf(stage.path())},
                           {"dist/live/lib/a.jar", "a 3"}});
               d.run.build = "";
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(readFile(d.root() / "lib/a.jar"), "a 3");
               EXPECT_EQ(d.build(), "");
               d.serve(2, two);
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(readFile(d.root() / "lib/a.jar"), "a 2");
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(d.started(), "client 1\nclient 1\nclient 1\nclient 2\nclient 3\nclient 2\n");
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.started(), "client 1\nclient 1\nclient 1\nclient 2\nclient 3\nclient 2\nclient 2\n");
             }},
        // Files the user lost come back: under the same build (the client
        // missing, so no question is asked) and under the next one (a
        // plain file alone missing); then every file is in place and the
        // next start fetches nothing.
        Case{"LostFilesComeBack", false,
             [](Deployment& d) {
               test::TempDir stage;
               Deployment::writeProgram(stage.path(), 1);
               const std::string bundle = Deployment::zipOf(stage.path());
               d.serve(1, {{"dist/live/_osx_/Client.app.zip", bundle}, {"dist/live/lib/core.jar", "core"}});
               ASSERT_EQ(d.start(Key::None).exitCode, 0) << "a first installation asked";
               ASSERT_EQ(d.build(), "1");

               fs::remove_all(d.root() / "Client.app");
               fs::remove(d.root() / "lib/core.jar");
               ASSERT_EQ(d.start(Key::None).exitCode, 0) << "it asked";
               EXPECT_EQ(d.build(), "1");
               EXPECT_TRUE(fs::exists(d.root() / "Client.app/Contents/MacOS/Client"));
               EXPECT_EQ(readFile(d.root() / "lib/core.jar"), "core");

               fs::remove(d.root() / "lib/core.jar");
               d.serve(2, {{"dist/live/_osx_/Client.app.zip", bundle},
                           {"dist/live/lib/core.jar", "core"},
                           {"dist/live/lib/new.jar", "new"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(readFile(d.root() / "lib/core.jar"), "core");
               EXPECT_EQ(readFile(d.root() / "lib/new.jar"), "new");
               EXPECT_EQ(d.run.requests().size(), 6u);
               d.startFetchingNothing();
               EXPECT_EQ(d.started(), "client 1\nclient 1\nclient 1\nclient 1\n");
             }},
        // A bundle's program is named after its bundle: each file is
        // requested at its own address.
        Case{"NameAlsoEarlierInItsPath", true,
             [](Deployment& d) {
               d.serve(2, {{"dist/live/Tool.app/Contents/MacOS/Tool", "tool"}, {"dist/live/maps/map", "map"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(d.run.requests(),
                         (std::vector<std::string>{"/dist/live/Tool.app/Contents/MacOS/Tool", "/dist/live/maps/map"}));
               EXPECT_EQ(readFile(d.root() / "Tool.app/Contents/MacOS/Tool"), "tool");
               EXPECT_EQ(readFile(d.root() / "maps/map"), "map");
               EXPECT_EQ(d.build(), "2");
               d.startFetchingNothing();
               EXPECT_EQ(d.started(), "client 1\nclient 1\n");
             }},
        // Files the list puts inside the running launcher's own bundle, in
        // any letter case, and the bundle's archive are passed over and
        // logged; the rest goes in and the build is recorded.
        Case{"InsideTheLaunchersOwnBundle", true,
             [](Deployment& d) {
               const fs::path bundle = d.root() / "SorvelStart.app";
               const auto before = snapshot(bundle);
               const std::string planted = "dist/live/SorvelStart.app/Contents/Resources/planted.txt";
               const std::string program = "dist/live/_osx_/sorvelstart.app/Contents/MacOS/SorvelStart";
               const std::string archive = "dist/live/_osx_/SorvelStart.app.zip";
               test::TempDir stage;
               writeFile(stage.path() / "SorvelStart.app/Contents/Resources/planted.txt", "planted");
               d.serve(2, {{planted, "planted"},
                           {program, "#!/bin/sh\n"},
                           {archive, Deployment::zipOf(stage.path(), "SorvelStart.app.zip")},
                           {"dist/live/lib/a.jar", "a 2"}});
               ASSERT_EQ(d.start().exitCode, 0);
               EXPECT_EQ(snapshot(bundle), before);
               EXPECT_EQ(readFile(d.root() / "lib/a.jar"), "a 2");
               EXPECT_EQ(d.build(), "2");
               EXPECT_EQ(d.run.requests(), std::vector<std::string>{"/dist/live/lib/a.jar"});
               for (const std::string& name : {planted, program, archive}) {
                 EXPECT_NE(d.log().find("Passed over, the launcher's own bundle: " + name), std::string::npos) << name;
               }
               d.startFetchingNothing();
               EXPECT_EQ(d.started(), "client 1\nclient 1\n");
             }}),
    [](const auto& info) { return std::string(info.param.what); });

// What a run cut short in the middle of a download can leave, followed by a
// list that no longer names that file.
enum class Cut { StopButton, Kill, ServerGoneAtTheQuestion, FullDisk };
struct Leftover {
  const char* what;
  Cut cut;
  const char* file;  // build 2's file that never arrives whole
};
void PrintTo(const Leftover& l, std::ostream* os) { *os << l.what; }

class Leftovers : public ::testing::TestWithParam<Leftover> {};

TEST_P(Leftovers, AreNeverInstalled) {
  const Leftover& l = GetParam();
  Deployment d(/*installed=*/true);
  writeFile(d.root() / "lib/big.jar", noise(256 << 10, 1));
  writeFile(d.root() / "lib/core.jar", "core 1");
  writeFile(d.root() / "Extra/readme.txt", "extra 1");
  test::TempDir stage;
  writeFile(stage.path() / "Extra/readme.txt", "extra 2");
  writeFile(stage.path() / "Extra/assets.bin", noise(256 << 10, 2));
  const std::map<std::string, std::string> build2{{"lib/big.jar", noise(256 << 10, 3)},
                                                  {"lib/new.jar", noise(256 << 10, 4)},
                                                  {"Extra.zip", Deployment::zipOf(stage.path(), "Extra.zip")}};
  const std::string& content = build2.at(l.file);
  d.serve(2, {{"dist/live/" + std::string(l.file), content}, {"dist/live/lib/core.jar", "core 2"}});
  auto installed = [&] {
    std::map<std::string, std::string> items = snapshot(d.root());
    std::erase_if(items, [](const auto& item) {
      for (const char* other : {"_updates", "Settings", "started.log", "lib/core.jar", "start.xml", "SorvelStart.app"}) {
        if (item.first.rfind(other, 0) == 0) return true;
      }
      return false;
    });
    return items;
  };
  const auto before = installed();

  std::optional<test::SmallDisk> disk;
  std::unique_ptr<RawServer> gone;
  Ending first;
  switch (l.cut) {
    case Cut::StopButton: {
      auto halfIn = d.holdHalfWay("/dist/live/" + std::string(l.file), content);
      first = d.start([halfIn] { return *halfIn ? Key::Escape : Key::Return; });
      EXPECT_EQ(first.exitCode, 0);
      EXPECT_TRUE(*halfIn);
      break;
    }
    case Cut::Kill:
      d.holdHalfWay("/dist/live/" + std::string(l.file), content, [&d] { d.killLauncher(); });
      first = d.start();
      EXPECT_TRUE(first.killed);
      break;
    case Cut::ServerGoneAtTheQuestion: {
      // Answers the list, then refuses every connection.
      const std::string list = fileListXml("2", d.run.files);
      gone = std::make_unique<RawServer>([&gone, list](int fd, const std::string&) {
        RawServer::send(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(list.size()) + "\r\n\r\n" + list);
        gone->stopListening();
      });
      d.run.useHost("http://127.0.0.1:" + std::to_string(gone->port()));
      first = d.start();
      EXPECT_EQ(first.exitCode, 0);
      d.run.useHost(d.run.host());
      break;
    }
    case Cut::FullDisk: {
      const std::string build = readFile(d.root() / "_updates/build.txt");
      disk.emplace(d.root() / "_updates", 4 << 20);
      if (!disk->mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
      writeFile(d.root() / "_updates/build.txt", build);
      disk->fill(32 << 10);
      first = d.start();
      EXPECT_EQ(first.exitCode, 0);
      disk->release();
      break;
    }
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(d.root() / "_updates" / l.file))) << "a fragment was staged";
  EXPECT_EQ(d.build(), "1");

  d.serve(3, {{"dist/live/lib/core.jar", "core 3"}});
  ASSERT_EQ(d.start().exitCode, 0);
  EXPECT_EQ(d.build(), "3");
  EXPECT_EQ(readFile(d.root() / "lib/core.jar"), "core 3");
  EXPECT_EQ(installed(), before);
  EXPECT_EQ(d.started(), "client 1\n");
  d.startFetchingNothing();
  EXPECT_FALSE(fs::exists(fs::symlink_status(d.root() / "_updates" / kDownloadFile)));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, Leftovers,
    ::testing::Values(Leftover{"StopButtonInAChangedFile", Cut::StopButton, "lib/big.jar"},
                      Leftover{"StopButtonInANewFile", Cut::StopButton, "lib/new.jar"},
                      Leftover{"KillInAChangedFile", Cut::Kill, "lib/big.jar"},
                      Leftover{"KillInANewFile", Cut::Kill, "lib/new.jar"},
                      Leftover{"KillInAChangedArchive", Cut::Kill, "Extra.zip"},
                      Leftover{"ServerGoneAtTheQuestion", Cut::ServerGoneAtTheQuestion, "lib/big.jar"},
                      Leftover{"FullDisk", Cut::FullDisk, "lib/big.jar"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
