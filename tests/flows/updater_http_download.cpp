// The asynchronous download into a file, seen from a raw socket server.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

#include "flows/updater_fixture.h"
#include "platform/Http.h"

using namespace updtest;
using test::readFile;
using test::writeFile;

namespace {

struct Events {
  std::vector<std::pair<int64_t, int64_t>> progress;
  int status = -1;
  int error = -1;
  bool offMainThread = false;
  std::string md5;
};

Events fetch(const std::string& url, const fs::path& file) {
  Events ev;
  bool done = false;
  plat::HttpDownload d;
  d.onProgress = [&](int64_t r, int64_t t) {
    ev.offMainThread |= !plat::isMainThread();
    ev.progress.push_back({r, t});
  };
  d.onComplete = [&](int s) {
    ev.offMainThread |= !plat::isMainThread();
    ev.status = s;
    done = true;
  };
  d.onError = [&](int c) {
    ev.offMainThread |= !plat::isMainThread();
    ev.error = c;
    done = true;
  };
  d.Get(url, file);
  EXPECT_TRUE(test::waitUntil([&] { return done; }, 20000));
  ev.md5 = d.bodyMd5();
  return ev;
}

std::string url(const RawServer& s, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(s.port()) + path;
}

}  // namespace

TEST(HttpDownload, SendsThePlainRequestAndStreamsAnyAnswerIntoTheEmptiedFile) {
  test::TempDir tmp;
  fs::path file = tmp.path() / "a b.txt";
  writeFile(file, "an older and longer content");
  std::string head;
  uintmax_t sizeWhenAsked = 99;
  RawServer server([&](int fd, const std::string& h) {
    head = h;
    sizeWhenAsked = fs::file_size(file);
    RawServer::send(fd, "HTTP/1.0 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing");
  });
  Events ev = fetch(url(server, "/dir/a%20b.txt"), file);
  EXPECT_EQ(head, "GET /dir/a%20b.txt HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                      "\r\nAccept: */*\r\nAccept-Language: en\r\n\r\n");
  EXPECT_EQ(sizeWhenAsked, 0u);
  EXPECT_EQ(ev.status, 404);
  EXPECT_EQ(readFile(file), "missing");
  EXPECT_EQ(ev.md5, plat::md5Hex("missing"));
  ASSERT_FALSE(ev.progress.empty());
  EXPECT_EQ(ev.progress.back(), (std::pair<int64_t, int64_t>(7, 7)));
  EXPECT_FALSE(ev.offMainThread);
}

TEST(HttpDownload, ThePathGoesOutAsWritten) {
  test::TempDir tmp;
  std::string head;
  RawServer server([&](int fd, const std::string& h) {
    head = h;
    RawServer::send(fd, "HTTP/1.0 200 OK\r\n\r\n");
  });
  Events ev = fetch(url(server, "/x/./live/../f.txt"), tmp.path() / "f.txt");
  EXPECT_EQ(ev.status, 200);
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /x/./live/../f.txt HTTP/1.0");
}

TEST(HttpDownload, AnswersEndingEarlyOrWithoutLength) {
  struct Case {
    const char* answer;
    int status;
    std::string body;
    int64_t total;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\nno length", 200, "no length", 0},
      {"", 0, "", 0},                           // closed before a status line
      // Not HTTP: an answer all the same, with no status.
      {"garbage", 0, "", 0},
      {"HTTP/1.0 abc\r\n\r\nbody", 0, "", 0},
      {"ICY 200 OK\r\n\r\nbody", 0, "", 0},
      {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhalf", 200, "half", 10},  // closed mid-body
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    RawServer server([&](int fd, const std::string&) { RawServer::send(fd, c.answer); });
    Events ev = fetch(url(server, "/f"), tmp.path() / "f");
    EXPECT_EQ(ev.status, c.status) << c.answer;
    EXPECT_EQ(ev.error, -1) << c.answer;
    EXPECT_EQ(readFile(tmp.path() / "f"), c.body) << c.answer;
    if (!c.body.empty()) {
      ASSERT_FALSE(ev.progress.empty());
      EXPECT_EQ(ev.progress.back(), std::make_pair(static_cast<int64_t>(c.body.size()), c.total)) << c.answer;
    }
  }
}

TEST(HttpDownload, NoConnectionOrNoFileIsAnErrorEvent) {
  test::TempDir tmp;
  int refusedPort;
  {
    RawServer gone([](int, const std::string&) {});
    refusedPort = gone.port();
  }
  RawServer server([](int fd, const std::string&) { RawServer::send(fd, "HTTP/1.0 200 OK\r\n\r\nx"); });
  fs::create_directories(tmp.path() / "folder");
  // Never written through a link at the file's name.
  writeFile(tmp.path() / "outside.txt", "kept");
  fs::create_symlink(tmp.path() / "outside.txt", tmp.path() / "link");
  struct Case {
    std::string url;
    fs::path file;
    int code;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(refusedPort) + "/f", tmp.path() / "f", plat::kHttpLostConnection},
      {url(server, "/f"), tmp.path() / "folder", plat::kHttpFileError},
      {url(server, "/f"), tmp.path() / "missing/f", plat::kHttpFileError},
      {url(server, "/f"), tmp.path() / "link", plat::kHttpFileError},
  };
  for (const auto& c : cases) {
    Events ev = fetch(c.url, c.file);
    EXPECT_EQ(ev.error, c.code) << c.file;
    EXPECT_EQ(ev.status, -1) << c.file;
    EXPECT_FALSE(ev.offMainThread);
  }
  EXPECT_EQ(readFile(tmp.path() / "outside.txt"), "kept");
}

TEST(HttpDownload, AnHttpsServerWithAnUntrustedCertificateIsNotUsed) {
  test::TempDir tmp;
  std::string dir = tmp.path().string();
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout '" + dir +
                         "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1")
                            .c_str()),
            0);
  // Pick a free port, then let the TLS server take it.
  int port;
  {
    RawServer probe([](int, const std::string&) {});
    port = probe.port();
  }
  pid_t pid = fork();
  if (pid == 0) {
    execlp("openssl", "openssl", "s_server", "-quiet", "-accept", ("127.0.0.1:" + std::to_string(port)).c_str(),
           "-cert", (dir + "/cert.pem").c_str(), "-key", (dir + "/key.pem").c_str(), "-www", nullptr);
    _exit(127);
  }
  // Wait until it listens.
  test::waitUntil(
      [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
      },
      5000);
  writeFile(tmp.path() / "f", "kept?");
  Events ev = fetch("https://127.0.0.1:" + std::to_string(port) + "/", tmp.path() / "f");
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(ev.status, -1);
  EXPECT_EQ(ev.error, plat::kHttpLostConnection);
  EXPECT_EQ(readFile(tmp.path() / "f"), "");
}
