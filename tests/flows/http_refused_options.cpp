// Both requests against a libcurl that refuses an option, as an older libcurl
// refuses one it does not know. This binary is linked with
// tests/shim/refusing_curl.cpp, which stands before libcurl and refuses the
// options that $CURL_REFUSE lists.
#include <gtest/gtest.h>

// A row names CURLOPT_PROTOCOLS, which curl.h marks deprecated.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include <cstdlib>

#include "flows/updater_fixture.h"
#include "platform/Http.h"

using namespace updtest;
using test::writeFile;

namespace {

// libcurl refuses the options (or infos) numbered in `numbers` while it lives.
class Refusing {
 public:
  explicit Refusing(const std::string& numbers) { ::setenv("CURL_REFUSE", numbers.c_str(), 1); }
  ~Refusing() { ::unsetenv("CURL_REFUSE"); }
};

// The download's outcome: its status, or its error code.
struct Outcome {
  int status = -1;
  int error = -1;
  bool operator==(const Outcome&) const = default;
};

Outcome download(const std::string& url, const fs::path& file) {
  Outcome out;
  bool done = false;
  plat::HttpDownload d;
  d.onComplete = [&](int s) {
    out.status = s;
    done = true;
  };
  d.onError = [&](int c) {
    out.error = c;
    done = true;
  };
  d.Get(url, file);
  EXPECT_TRUE(test::waitUntil([&] { return done; }, 20000));
  return out;
}

struct Refusal {
  const char* name;
  std::string refused;  // option and info numbers
  const char* logged;   // the option the log names, or nothing
  bool getFails;        // the blocking request
  bool downloadFails;
  int reached;          // requests that reached the server
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusedCurlOptions : public ::testing::TestWithParam<Refusal> {};

// A request that libcurl would make without one of its options fails instead,
// as a connection that cannot be made does, and the log names the option;
// where only CURLOPT_PROTOCOLS_STR is refused, the bitmask takes its place.
TEST_P(RefusedCurlOptions, FailTheRequestAndNameTheOption) {
  const Refusal& r = GetParam();
  test::TempDir tmp;
  test::LogCapture log;
  std::atomic<int> reached{0};
  RawServer server([&](int fd, const std::string&) {
    ++reached;
    RawServer::send(fd, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/f";
  Refusing refusing(r.refused);

  EXPECT_EQ(plat::httpGetSync(url, 5), r.getFails ? "" : "ok");
  const Outcome expected = r.downloadFails ? Outcome{-1, plat::kHttpLostConnection} : Outcome{200, -1};
  EXPECT_EQ(download(url, tmp.path() / "f"), expected);
  // Never without its option: a refused one stops the request before it goes out.
  EXPECT_EQ(reached, r.reached);
  std::vector<std::string> refusals;
  for (const auto& line : log.lines()) {
    if (line.find("libcurl refused") != std::string::npos) refusals.push_back(line);
  }
  const size_t failed = r.getFails + r.downloadFails;
  ASSERT_EQ(refusals.size(), failed) << ::testing::PrintToString(log.lines());
  for (const auto& line : refusals) EXPECT_NE(line.find(std::string(r.logged) + ":"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusedCurlOptions,
    ::testing::Values(
        Refusal{"ProtocolsStr", std::to_string(CURLOPT_PROTOCOLS_STR), "", false, false, 2},
        Refusal{"ProtocolsStrAndProtocols",
                std::to_string(CURLOPT_PROTOCOLS_STR) + "," + std::to_string(CURLOPT_PROTOCOLS), "CURLOPT_PROTOCOLS",
                true, true, 0},
        Refusal{"PrereqFunction", std::to_string(CURLOPT_PREREQFUNCTION), "CURLOPT_PREREQFUNCTION", true, true, 0},
        Refusal{"ConnectTimeout", std::to_string(CURLOPT_CONNECTTIMEOUT), "CURLOPT_CONNECTTIMEOUT", true, false, 1},
        Refusal{"BufferSize", std::to_string(CURLOPT_BUFFERSIZE), "CURLOPT_BUFFERSIZE", false, true, 1},
        Refusal{"ResponseCode", std::to_string(CURLINFO_RESPONSE_CODE), "CURLINFO_RESPONSE_CODE", false, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Whichever option limits the protocols, a scheme other than http and https
// goes nowhere: the file the address names is never read.
TEST(LimitedProtocols, StayHttpAndHttpsWhicheverOptionLimitsThem) {
  test::TempDir tmp;
  const fs::path file = tmp.path() / "server.php";
  writeFile(file, "<release/>");
  const std::string url = "file://" + file.string() + "?t=checkUpdates";
  // Unlimited, libcurl reads it.
  std::string read;
  CURL* c = curl_easy_init();
  ASSERT_TRUE(c);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &read);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* into) {
    static_cast<std::string*>(into)->append(p, size * n);
    return size * n;
  });
  EXPECT_EQ(curl_easy_perform(c), CURLE_OK);
  curl_easy_cleanup(c);
  ASSERT_EQ(read, "<release/>");

  for (const std::string& refused : {std::string(), std::to_string(CURLOPT_PROTOCOLS_STR)}) {
    Refusing refusing(refused);
    EXPECT_EQ(plat::httpGetSync(url, 5), "") << refused;
  }
}

}  // namespace
