// The blocking GET: what goes on the wire and what comes back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/Http.h"
#include "support/RawServer.h"
#include "support/Support.h"

using test::RawServer;

TEST(HttpSync, SendsHttp10WithExactlyThreeHeaderLines) {
  RawServer server;
  server.respond("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  // The URL holds .., a space and a #. The expected request line keeps .. as written, encodes the
  // space, and encodes # as data instead of cutting a fragment.
  EXPECT_EQ(plat::httpGetSync(server.url("/a/../s.php?t=x&l=my target&y#z"), 2), "hello");
  ASSERT_EQ(server.requests().size(), 1u);
  std::vector<std::string> lines = test::requestLines(server.requests()[0]);
  ASSERT_FALSE(lines.empty());
  // The path is kept as written; only what cannot stand in a request line is encoded.
  EXPECT_EQ(lines[0], "GET /a/../s.php?t=x&l=my%20target&y%23z HTTP/1.0");
  // Header order is not fixed, so headers are compared sorted: exactly three, with Host carrying
  // the server's port.
  std::vector<std::string> headers(lines.begin() + 1, lines.end());
  std::sort(headers.begin(), headers.end());
  EXPECT_EQ(headers, (std::vector<std::string>{"Accept-Language: en", "Accept: */*",
                                               "Host: 127.0.0.1:" + std::to_string(server.port())}));
}

TEST(HttpSync, ReturnsTheBodyWhateverTheStatusAndFollowsNoRedirect) {
  struct Case {
    const char* answer;
    const char* body;
  } cases[] = {
      {"HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html><body>Not here</body></html>",
       "<html><body>Not here</body></html>"},
      {"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\nmoved", "moved"},
      {"HTTP/1.0 500 Internal Server Error\r\n\r\n", ""},
      {"garbage", ""},  // no status line: an unusable answer, not a lost connection
  };
  // The body is returned for 404, 500 and 302 alike. Exactly one request reaches the server, so
  // Location is not followed; an answer with no status line gives empty text.
  for (const Case& c : cases) {
    RawServer server;
    server.respond(c.answer);
    EXPECT_EQ(plat::httpGetSync(server.url("/x"), 2), c.body) << c.answer;
    EXPECT_EQ(server.requests().size(), 1u) << c.answer;
  }
}

TEST(HttpSync, GivesUpWhenNothingMoreArrives) {
  RawServer silent;
  silent.respond("", true);
  // A server that answers nothing yields empty text after the wait, yet the request was still
  // sent.
  EXPECT_EQ(plat::httpGetSync(silent.url("/x"), 1), "");
  EXPECT_EQ(silent.requests().size(), 1u);

  // The wait starts again with every piece that arrives.
  RawServer slow;
  // The answer comes in five pieces spaced 600 apart; the joined body, without the status line, is
  // expected back.
  slow.drip({"HTTP/1.0 200 OK\r\n\r\n", "one ", "two ", "three ", "four"}, 600);
  EXPECT_EQ(plat::httpGetSync(slow.url("/x"), 1), "one two three four");

  RawServer partial;
  partial.respond("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart of it", true);
  // Content-Length promises 100 bytes but only 10 arrive; those 10 are returned instead of empty
  // text.
  EXPECT_EQ(plat::httpGetSync(partial.url("/x"), 1), "part of it");
}

TEST(HttpSync, RefusedConnectionGivesEmptyText) {
  // closedPort has no listener, so the refused connection yields empty text.
  EXPECT_EQ(plat::httpGetSync("http://127.0.0.1:" + std::to_string(RawServer::closedPort()) + "/x", 2), "");
}

TEST(HttpSync, IgnoresProxiesFromTheEnvironment) {
  RawServer server;
  server.respond("HTTP/1.0 200 OK\r\n\r\ndirect");
  std::string proxy = "http://127.0.0.1:" + std::to_string(RawServer::closedPort());
  // Every proxy variable points at a closed port and no_proxy is cleared; had any been used, the
  // request would fail and return empty text instead of direct.
  for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    setenv(var, proxy.c_str(), 1);
  }
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  EXPECT_EQ(plat::httpGetSync(server.url("/x"), 2), "direct");
}

namespace {

// openssl s_server on 127.0.0.1 with a self-signed certificate: a TLS server
// that no certificate authority vouches for.
class SelfSignedTlsServer {
 public:
  // If making the key and certificate fails, the constructor returns with pid_ still -1, and ready
  // then gives false without trying.
  explicit SelfSignedTlsServer(const std::filesystem::path& dir) {
    std::string key = (dir / "key.pem").string();
    std::string cert = (dir / "cert.pem").string();
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                       "subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    port_ = freePort();
    pid_ = fork();
    // In the child, stdin, stdout and stderr go to /dev/null; _exit(127) ends it if exec fails, so
    // the parent's test code never runs a second time.
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::string accept = "127.0.0.1:" + std::to_string(port_);
      execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert", cert.c_str(),
             "-key", key.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // SIGTERM stops openssl, and waitpid reaps it so no zombie outlives the test.
  ~SelfSignedTlsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // True once the server accepts connections.
  bool ready() const {
    // Up to 200 attempts 50000 microseconds apart, about 10 seconds, each with a new socket, since
    // a socket cannot be reused after a failed connect.
    for (int i = 0; pid_ > 0 && i < 200; ++i) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port_));
      bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      close(s);
      if (ok) return true;
      usleep(50000);
    }
    return false;
  }
  int port() const { return port_; }

 private:
  // Binding to port 0 on loopback lets the system choose a port; getsockname reads the number back
  // before the socket is closed for openssl to take.
  static int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
  }
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace

TEST(HttpSync, HttpsChecksTheServerCertificate) {
  test::TempDir tmp;
  SelfSignedTlsServer tls(tmp.path());
  // Requiring ready first means the empty result comes from the refused certificate, not from a
  // server that is not yet listening.
  ASSERT_TRUE(tls.ready());
  // Unchecked, the server's status page would come back.
  EXPECT_EQ(plat::httpGetSync("https://127.0.0.1:" + std::to_string(tls.port()) + "/", 2), "");
}
