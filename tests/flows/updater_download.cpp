// The download phase: addresses, progress rows, failed answers and the ways
// a download ends.
#include <gtest/gtest.h>

#include <set>

#include "flows/updater_fixture.h"
#include "util/UpdatesFolder.h"
#include "text/LocalizedStrings.h"

using namespace updtest;
using test::readFile;
using test::writeFile;

namespace {

std::string bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7919 + i / 1000) & 0xff);
  return s;
}

// Serves a file of `total` bytes, sending its first `first` bytes and the rest
// only once the gate opens; without a length the answer has no Content-Length.
void holdHalfWay(httplib::Response& res, const std::string& content, size_t first, Gate& gate, bool withLength) {
  auto provide = [&content, first, &gate, withLength](size_t offset, httplib::DataSink& sink) {
    if (offset == 0) return sink.write(content.data(), first);
    gate.wait();
    sink.write(content.data() + first, content.size() - first);
    if (!withLength) sink.done();
    return true;
  };
  if (withLength) {
    res.set_content_provider(content.size(), "application/octet-stream",
                             [provide](size_t offset, size_t, httplib::DataSink& sink) {
                               return provide(offset, sink);
                             });
  } else {
    res.set_content_provider("application/octet-stream",
                             [provide](size_t offset, httplib::DataSink& sink) { return provide(offset, sink); });
  }
}

// What the window shows while a file waits halfway.
struct Rows {
  std::string status, part, total, extra;
  int partBar = -1, totalBar = -1;
};

// Runs the update with the file at `path` held after its first `first`
// bytes, and returns the rows once the file row reads `partText`. With
// secondsOn, the clock reads that many seconds after the start of the
// downloads from then on.
Rows rowsWhileHeld(UpdateRun& run, const std::string& path, size_t first, const std::string& partText,
                   std::optional<double> secondsOn = std::nullopt, bool withLength = true) {
  const std::string* content = nullptr;
  for (const auto& f : run.files) {
    if ("/" + f.name == path) content = &f.content;
  }
  run.hook = [&run, path, content, first, withLength](const httplib::Request& req, httplib::Response& res) {
    if (req.path != path) return false;
    holdHalfWay(res, *content, first, run.release, withLength);
    return true;
  };
  bool clockSet = false;
  std::optional<Rows> rows;
  run.watch = [&](UpdaterWindow& w) {
    if (secondsOn && !clockSet) {
      // The first reading starts the downloads; every later one is later.
      auto calls = std::make_shared<int>(0);
      const double later = 1000.0 + *secondsOn;
      w.now = [calls, later] { return (*calls)++ == 0 ? 1000.0 : later; };
      clockSet = true;
    }
    if (rows || text(w.lblPartProgress()) != partText) return;
    rows = Rows{text(w.lblStatus()),          text(w.lblPartProgress()),   text(w.lblProgress()),
                text(w.lblExtra()),           w.m_partProgressBar()->value(), w.m_progressBar()->value()};
    run.release.open();
  };
  EXPECT_TRUE(run.run());
  run.watch = nullptr;
  EXPECT_TRUE(rows) << "the file row never read " << partText;
  return rows.value_or(Rows{});
}

}  // namespace

TEST(UpdaterDownload, AddressTakesTheLastPartOutAndAppendsItEncoded) {
  struct Case {
    std::string remote, dest, address;
  } cases[] = {
      {"client/lib/core.jar", "/u/_updates/lib/core.jar", "W/client/lib/core.jar"},
      {"client/docs/Read Me.txt", "/u/_updates/docs/Read Me.txt", "W/client/docs/Read%20Me.txt"},
      // The name also stands earlier in the path, in another letter case, or twice.
      {"data/Data", "/u/_updates/data/Data", "W/data/Data"},
      {"Tool.app/Contents/MacOS/Tool", "/u/_updates/Tool.app/Contents/MacOS/Tool", "W/Tool.app/Contents/MacOS/Tool"},
      {"maps/map", "/u/_updates/maps/map", "W/maps/map"},
      {"Read Me/READ ME/Read Me", "/u/_updates/Read Me/READ ME/Read Me", "W/Read%20Me/READ%20ME/Read%20Me"},
      {"docs/Perché è.txt", "/u/_updates/docs/Perché è.txt", "W/docs/Perch%C3%A9%20%C3%A8.txt"},
      // A folder part that no URL could carry as it is.
      {"my docs/più/a.txt", "/u/_updates/my docs/più/a.txt", "W/my%20docs/pi%C3%B9/a.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HTTPDownloader::downloadAddress("W", {c.remote, 1, c.dest, ""}), c.address) << c.remote;
  }
}

TEST(UpdaterDownload, WorkedExampleAtTwentyPointFourSeconds) {
  UpdateRun run;
  const size_t mb = 1048576;
  run.files = {{"f1.bin", bytes(mb, 1)}, {"f2.bin", bytes(mb, 2)}, {"f3.bin", bytes(mb, 3)}};
  Rows rows = rowsWhileHeld(run, "/f2.bin", mb / 2, "Download: f2.bin (512 KB di 1 MB)", 20.4);
  EXPECT_EQ(rows.status, "Download componenti programma ...");
  EXPECT_EQ(rows.partBar, 50);
  EXPECT_EQ(rows.totalBar, 50);
  EXPECT_EQ(rows.total, "Scaricamento 1 di 3 files (1 MB di 3 MB) - 76 KB/s");
  EXPECT_EQ(rows.extra,
            "Tempo trascorso: 20, Tempo stimato di completamento operazione 40, Tempo stimato rimanente: 20\n"
            "      ");
  EXPECT_EQ(readFile(run.root() / "f2.bin"), run.files[1].content);
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "2");
  EXPECT_EQ(text(findWindow()->lblExtra()), "") << "the estimates go with the downloads";
}

// A finished file counts with the bytes it has on disk, whatever the list
// announced for it. Ten whole seconds on, there is no estimate yet.
TEST(UpdaterDownload, TheWholeDownloadCountsTheBytesOnDisk) {
  UpdateRun run;
  run.files = {{"f1.bin", bytes(2048, 1), "", "4096"}, {"f2.bin", bytes(4096, 2)}};
  Rows rows = rowsWhileHeld(run, "/f2.bin", 1024, "Download: f2.bin (1 KB di 4 KB)", 10.9);
  EXPECT_EQ(rows.total, "Scaricamento 1 di 2 files (3 KB di 8 KB)");
  EXPECT_EQ(rows.totalBar, 37);
  EXPECT_EQ(rows.extra, "");
}

// A list that announces an absurd size: the estimate is pinned to the largest
// duration instead of overflowing.
TEST(UpdaterDownload, AnAbsurdListedSizeKeepsTheEstimateInRange) {
  UpdateRun run;
  run.files = {{"f1.bin", bytes(1000, 1), "", "9223372036854775807"}};
  Rows rows = rowsWhileHeld(run, "/f1.bin", 5, "Download: f1.bin (5 Byte di 1000 Byte)", 11.0);
  EXPECT_EQ(rows.extra, "Tempo trascorso: 11, Tempo stimato di completamento operazione 15:30:07, "
                        "Tempo stimato rimanente: 15:29:56\n      ");
}

class UpdaterCount : public ::testing::TestWithParam<int> {};

TEST_P(UpdaterCount, TheCountShowsTheFilesFinished) {
  const int n = GetParam();
  UpdateRun run;
  for (int i = 0; i < n; ++i) run.files.push_back({"lib/f" + std::to_string(i), bytes(400000, i)});
  std::set<std::string> counts;
  run.watch = [&](UpdaterWindow& w) {
    std::string row = text(w.lblProgress());
    if (row.rfind("Scaricamento", 0) == 0) counts.insert(row.substr(0, row.find(" files")));
  };
  ASSERT_TRUE(run.run());
  std::set<std::string> expected;
  for (int i = 0; i < n; ++i) expected.insert("Scaricamento " + std::to_string(i) + " di " + std::to_string(n));
  EXPECT_EQ(counts, expected);
  for (int i = 0; i < n; ++i) EXPECT_EQ(readFile(run.root() / ("lib/f" + std::to_string(i))), run.files[i].content);
  // The move phase ends on a full bar of one step per file, showing the
  // worker's last status.
  UpdaterWindow* w = findWindow();
  EXPECT_EQ(text(w->lblProgress()), "Files processati con successo");
  EXPECT_EQ(w->m_progressBar()->maximum(), n);
  EXPECT_EQ(w->m_progressBar()->value(), n);
  EXPECT_EQ(text(w->lblStatus()).rfind("Elaborazione (installazione/aggiornamento) file f", 0), 0u) << text(w->lblStatus());
}

INSTANTIATE_TEST_SUITE_P(Files, UpdaterCount, ::testing::Values(1, 3));

// Answers for a.txt; b.txt is always served. A file given up after four
// failed answers is reported, the run goes on, and the build is not recorded;
// a copy an earlier run staged, unlike the list's, never goes in instead.
struct AnswerCase {
  const char* name;
  std::function<bool(int request, httplib::Response&)> answer;  // false: serve the file
  int requests;
  std::string message;  // "" when the file is installed
  bool stale = false;   // the user's a.txt stands, and a staged copy with other bytes
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class UpdaterAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(UpdaterAnswers, FailedAnswersAreRetriedThenSkipped) {
  const AnswerCase& c = GetParam();
  UpdateRun run;
  run.files = {{"lib/a.txt", "alpha"}, {"lib/b.txt", "beta"}};
  if (c.stale) {
    writeFile(run.root() / "lib/a.txt", "the user's");
    writeFile(run.updates() / "lib/a.txt", "stale");
  }
  std::atomic<int> n{0};
  run.hook = [&](const httplib::Request& req, httplib::Response& res) {
    return req.path == "/lib/a.txt" && c.answer(n++, res);
  };
  ASSERT_TRUE(run.run());
  EXPECT_EQ(run.requestsFor("/lib/a.txt"), c.requests);
  // A repeat comes at least a second after the request before it.
  for (auto gap : run.gapsBetween("/lib/a.txt")) EXPECT_GE(gap.count(), 1000);
  EXPECT_EQ(readFile(run.root() / "lib/b.txt"), "beta");
  EXPECT_TRUE(run.mainProgramOpened());
  if (c.message.empty()) {
    EXPECT_EQ(run.messages(), std::vector<std::string>{"Nuovo aggiornamento disponibile"});
    EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
    EXPECT_EQ(readFile(run.updates() / "build.txt"), "2");
  } else {
    EXPECT_EQ(run.messages().back(), "Errore durante il download del file a.txt\n\n" + c.message);
    if (c.stale) {
      EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "the user's");
    } else {
      EXPECT_FALSE(fs::exists(run.root() / "lib/a.txt"));
    }
    EXPECT_FALSE(fs::exists(run.updates() / "lib/a.txt"));
    EXPECT_FALSE(fs::exists(run.updates() / "build.txt"));
    EXPECT_FALSE(fs::exists(run.updates() / "local.xml"));
  }
}

bool status(httplib::Response& res, int code, const std::string& body) {
  res.status = code;
  res.set_content(body, "text/html");
  return true;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdaterAnswers,
    ::testing::Values(
        AnswerCase{"NotFound", [](int, httplib::Response& r) { return status(r, 404, "<html>404</html>"); }, 4,
                   "Status Code: 404"},
        AnswerCase{"NotFoundWithAStaleStagedCopy",
                   [](int, httplib::Response& r) { return status(r, 404, "<html>404</html>"); }, 4, "Status Code: 404",
                   true},
        AnswerCase{"ErrorPage400", [](int, httplib::Response& r) { return status(r, 400, "<html>bad</html>"); }, 4,
                   "Status Code: 400"},
        AnswerCase{"FileWith400", [](int, httplib::Response& r) { return status(r, 400, "alpha"); }, 1, ""},
        AnswerCase{"NotFoundThenFound",
                   [](int i, httplib::Response& r) { return i == 0 && status(r, 404, "<html>404</html>"); }, 2, ""},
        AnswerCase{"WrongContent", [](int, httplib::Response& r) { return status(r, 200, "alphx"); }, 4,
                   "Status Code: 200"}),
    [](const auto& info) { return std::string(info.param.name); });

// A finished file starts the next one afresh: after a repeat for a.txt,
// b.txt still gets its own four requests before it is given up.
// A name is shown as the server wrote it, even when it reads like the
// placeholders of the row around it.
TEST(UpdaterDownload, ANameThatReadsLikeAPlaceholderKeepsTheRowsCounts) {
  UpdateRun run;
  run.files = {{"{partial} {TOTAL}.bin", bytes(1000, 1)}};
  Rows rows = rowsWhileHeld(run, "/{partial} {TOTAL}.bin", 5, "Download: {partial} {TOTAL}.bin (5 Byte di 1000 Byte)");
  EXPECT_EQ(rows.partBar, 0);
}

TEST(UpdaterDownload, EachFileGetsItsOwnRepeats) {
  UpdateRun run;
  run.files = {{"lib/a.txt", "alpha"}, {"lib/b.txt", "beta"}};
  std::atomic<int> forA{0};
  run.hook = [&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/lib/a.txt" && forA++ > 0) return false;
    return status(res, 404, "<html>404</html>");
  };
  ASSERT_TRUE(run.run());
  EXPECT_EQ(run.requestsFor("/lib/a.txt"), 2);
  EXPECT_EQ(run.requestsFor("/lib/b.txt"), 4);
  EXPECT_EQ(run.messages().back(), "Errore durante il download del file b.txt\n\nStatus Code: 404");
  EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
}

TEST(UpdaterDownload, AnAnswerWithoutContentLengthShowsZeroTotal) {
  UpdateRun run;
  run.files = {{"lib/a.bin", bytes(300000, 5)}};
  Rows rows = rowsWhileHeld(run, "/lib/a.bin", 100000, "Download: a.bin (97 KB di 0 Byte)", std::nullopt, false);
  EXPECT_EQ(rows.partBar, 0);
  EXPECT_EQ(findWindow()->m_partProgressBar()->value(), 100) << "a finished file fills its bar";
  EXPECT_EQ(readFile(run.root() / "lib/a.bin"), run.files[0].content);
}

TEST(UpdaterDownload, ANameWithBlanksAndAccentsArrivesEncodedAndIsInstalled) {
  UpdateRun run;
  run.files = {{"dist/live/my docs/Perché è.txt", "testo"}};
  std::string target;
  run.hook = [&](const httplib::Request& req, httplib::Response&) {
    target = req.target;
    return false;
  };
  ASSERT_TRUE(run.run());
  EXPECT_EQ(target, "/dist/live/my%20docs/Perch%C3%A9%20%C3%A8.txt");
  EXPECT_EQ(readFile(run.root() / "my docs/Perché è.txt"), "testo");
}

// A server that hands out the list and then misbehaves on every file.
class MisbehavingServer {
 public:
  explicit MisbehavingServer(UpdateRun& run, bool refuseFiles) {
    list_ = fileListXml("2", {{"lib/a.txt", "alpha"}});
    server_ = std::make_unique<RawServer>([this, refuseFiles](int fd, const std::string& head) {
      if (RawServer::pathOf(head).rfind("/server.php", 0) != 0) {
        ++fileRequests;
        return;  // closed without an answer
      }
      RawServer::send(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(list_.size()) + "\r\n\r\n" + list_);
      if (refuseFiles) server_->stopListening();
    });
    run.useHost("http://127.0.0.1:" + std::to_string(server_->port()));
  }
  std::atomic<int> fileRequests{0};

 private:
  std::string list_;
  std::unique_ptr<RawServer> server_;
};

TEST(UpdaterDownload, AConnectionClosedWithoutAnAnswerIsAFailedAnswer) {
  UpdateRun run;
  MisbehavingServer server(run, /*refuseFiles=*/false);
  ASSERT_TRUE(run.run());
  EXPECT_EQ(server.fileRequests, 4);
  EXPECT_EQ(run.messages().back(), "Errore durante il download del file a.txt\n\nStatus Code: 0");
  EXPECT_TRUE(run.mainProgramOpened());
  EXPECT_FALSE(fs::exists(run.updates() / "build.txt"));
}

TEST(UpdaterDownload, ARefusedConnectionStopsWithTheConnectionMessage) {
  UpdateRun run;
  MisbehavingServer server(run, /*refuseFiles=*/true);
  ASSERT_TRUE(run.run());
  EXPECT_EQ(run.messages().back(), LocalizedStrings::kConnectionError("") + "\n\nStatus Code: 102");
  EXPECT_FALSE(run.mainProgramOpened());
  EXPECT_FALSE(fs::exists(run.updates() / "build.txt"));
}

namespace {

// A file is downloaded only where no link stands on its way below the updates
// folder (one an unpack into that folder left there), and no folder on its
// way is made before that is known: that file is skipped with a message, the
// other files go in, and the build stays unrecorded.
struct RefusedCase {
  const char* what;
  std::string name;      // in the list
  const char* linkAt;    // below the updates folder, leading outside; "" = none
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class UpdaterRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(UpdaterRefused, SkipsTheFileAndRecordsNothing) {
  const RefusedCase& c = GetParam();
  UpdateRun run;
  test::TempDir outside;
  writeFile(outside.path() / "precious.txt", "precious");
  if (*c.linkAt) {
    fs::create_directories((run.updates() / c.linkAt).parent_path());
    const fs::path to = std::string(c.linkAt).find("precious") != std::string::npos ? outside.path() / "precious.txt"
                                                                                      : outside.path();
    fs::create_symlink(to, run.updates() / c.linkAt);
  }
  writeFile(run.updates() / "build.txt", "1");
  run.files = {{c.name, "planted"}, {"lib/a.txt", "alpha"}};
  run.dialogs.answer({"Si"});
  ASSERT_TRUE(run.run());
  EXPECT_EQ(run.messages(), (std::vector<std::string>{"Nuovo aggiornamento disponibile", "Errore durante il download del file " +
                                                                     fs::path(c.name).filename().string()}));
  EXPECT_EQ(run.requests(), std::vector<std::string>{"/lib/a.txt"});
  EXPECT_EQ(readFile(outside.path() / "precious.txt"), "precious");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "1");
  EXPECT_FALSE(fs::exists(run.updates() / "local.xml"));
  EXPECT_TRUE(run.mainProgramOpened());
  if (*c.linkAt) {
    // The link goes with the install step, never into the launcher folder,
    // so that the next start can download the file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(run.updates() / c.linkAt)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(run.root() / c.linkAt)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UpdaterRefused,
    ::testing::Values(RefusedCase{"FolderOnTheWayIsALink", "data/evil/planted.sh", "data/evil"},
                      RefusedCase{"FileIsALink", "data/precious.txt", "data/precious.txt"},
                      RefusedCase{"FolderAboveIsALink", "data/evil/deeper/planted.sh", "data/evil"}),
    [](const auto& info) { return std::string(info.param.what); });

// Whatever an earlier run or the user left at the name a download is received
// into goes first, a link as a link: the download is written into a fresh
// file of its own, never through what stood there.
TEST(UpdaterDownload, WhatStandsAtTheReceivingNameGoesFirst) {
  for (const char* what : {"LinkOutside", "FolderWithALinkInside", "Fragment"}) {
    SCOPED_TRACE(what);
    UpdateRun run;
    test::TempDir outside;
    writeFile(outside.path() / "precious.txt", "precious");
    const fs::path receiving = run.updates() / kDownloadFile;
    fs::create_directories(run.updates());
    const std::string kind = what;
    if (kind == "LinkOutside") {
      fs::create_symlink(outside.path() / "precious.txt", receiving);
    } else if (kind == "FolderWithALinkInside") {
      fs::create_directories(receiving);
      fs::create_symlink(outside.path() / "precious.txt", receiving / "x");
    } else {
      writeFile(receiving, std::string(100000, 'f'));
    }
    writeFile(run.updates() / "build.txt", "1");
    run.files = {{"lib/a.txt", "alpha"}};
    run.dialogs.answer({"Si"});
    ASSERT_TRUE(run.run());
    EXPECT_EQ(readFile(outside.path() / "precious.txt"), "precious");
    EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
    EXPECT_EQ(readFile(run.updates() / "build.txt"), "2");
    EXPECT_FALSE(fs::exists(fs::symlink_status(receiving)));
  }
}

// A verified download that cannot take its staged name (a folder stands
// there) counts as not downloaded: said, the other files go in, the build
// stays unrecorded, and nothing of it is left.
TEST(UpdaterDownload, ADownloadThatCannotTakeItsStagedNameIsSkipped) {
  UpdateRun run;
  fs::create_directories(run.updates() / "data/x.txt");
  writeFile(run.updates() / "build.txt", "1");
  run.files = {{"data/x.txt", "x"}, {"lib/a.txt", "alpha"}};
  run.dialogs.answer({"Si"});
  ASSERT_TRUE(run.run());
  EXPECT_EQ(run.messages(), (std::vector<std::string>{"Nuovo aggiornamento disponibile",
                                                      "Errore durante il download del file x.txt"}));
  EXPECT_EQ(readFile(run.root() / "lib/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(run.root() / "data/x.txt"));
  EXPECT_EQ(readFile(run.updates() / "build.txt"), "1");
  EXPECT_FALSE(fs::exists(fs::symlink_status(run.updates() / kDownloadFile)));
  EXPECT_TRUE(run.mainProgramOpened());
}

}  // namespace
