// The built launcher on a libcurl that refuses an option, as an older libcurl
// refuses one it does not know (the preloaded shim): without
// CURLOPT_PROTOCOLS_STR the update goes on, limited to http and https through
// CURLOPT_PROTOCOLS; any other refused option fails its request.
#include <gtest/gtest.h>

// The test reads CURLOPT_PROTOCOLS, which curl.h marks deprecated.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include <sstream>

#include "e2e/Update.h"

using namespace updtest;
using test::readFile;

namespace {

using e2e::Ending;
using e2e::Key;
using e2e::clientProgram;
using e2e::launch;

struct Refusal {
  const char* name;
  int refused;          // the option libcurl refuses
  const char* logged;   // what the launcher's log says, or nothing
  const char* build;    // recorded after the run
  const char* started;  // what the client wrote at its start
  size_t listQueries;   // requests for the list that reached the server
  size_t files;         // requests for files that reached the server
  size_t bitmasks;      // requests limited through CURLOPT_PROTOCOLS
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusedCurlOption : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedCurlOption, EndsItsRequestOrGivesWayToTheBitmask) {
  const Refusal& r = GetParam();
  e2e::Update u;
  const fs::path log = u.run.tmp.path() / "launcher.log";
  const fs::path options = u.run.tmp.path() / "options.log";
  std::vector<std::string> env = e2e::preloading(CURL_SHIM);
  env.push_back("CURL_REFUSE=" + std::to_string(r.refused));
  env.push_back("CURL_OPTIONS_LOG=" + options.string());

  const Ending ending = launch(u.run.folder.executable(), {}, env, Key::Return, log);
  ASSERT_EQ(ending.exitCode, 0);
  EXPECT_EQ(u.build(), r.build);
  EXPECT_EQ(u.started(), r.started);
  const bool updated = r.build == std::string("2");
  EXPECT_EQ(readFile(u.program), clientProgram(updated ? 2 : 1));
  EXPECT_EQ(readFile(u.run.root() / "lib/core.jar"), updated ? "core 2" : "core 1");
  EXPECT_EQ(u.run.listQueries().size(), r.listQueries);
  EXPECT_EQ(u.run.requests().size(), r.files);
  const std::string said = readFile(log);
  if (*r.logged) {
    EXPECT_NE(said.find(r.logged), std::string::npos) << said;
  } else {
    EXPECT_EQ(said.find("libcurl refused"), std::string::npos) << said;
  }
  // Each bitmask the launcher set allows exactly http and https.
  size_t bitmasks = 0;
  std::istringstream in(readFile(options));
  for (std::string line; std::getline(in, line);) {
    const std::string prefix = std::to_string(CURLOPT_PROTOCOLS) + "=";
    if (line.rfind(prefix, 0) != 0) continue;
    ++bitmasks;
    EXPECT_EQ(line.substr(prefix.size()), std::to_string(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  }
  EXPECT_EQ(bitmasks, r.bitmasks);
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusedCurlOption,
    ::testing::Values(
        // The update completes: the list and both files.
        Refusal{"ProtocolsStr", CURLOPT_PROTOCOLS_STR, "", "2", "client 2\n", 1, 2, 3},
        // The list request fails before it goes out: an empty list, no file to
        // fetch, the installed client started.
        Refusal{"PrereqFunction", CURLOPT_PREREQFUNCTION, "libcurl refused CURLOPT_PREREQFUNCTION", "1",
                "client 1\n", 0, 0, 0},
        // Only downloads set it: the first one fails as an unreachable server
        // does, with the connection message, and the launcher quits.
        Refusal{"BufferSize", CURLOPT_BUFFERSIZE, "libcurl refused CURLOPT_BUFFERSIZE", "1", "", 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
