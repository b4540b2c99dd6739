// The demonstration server, queried over 127.0.0.1 as the launcher does.
#include <gtest/gtest.h>
#include <httplib.h>

#include <pugixml.hpp>
#include <thread>

#include "DemoServer.h"
#include "platform/Http.h"
#include "platform/Md5.h"
#include "support/Support.h"

namespace {

namespace fs = std::filesystem;

using plat::urlEncode;

class DemoServerTest : public ::testing::Test {
 protected:
  // build.txt holds the build number with surrounding spaces and a newline. The zip's bytes
  // include a zero, so the explicit length 6 keeps the string from stopping there. One name has
  // spaces, & and %. data/leak.txt links to secret.txt outside the release, and current is a link
  // to release-1.
  void SetUp() override {
    release = tmp.path() / "release-1";
    test::writeFile(release / "build.txt", " 7\n");
    test::writeFile(release / "Client.app.zip", std::string("PK\x03\x04\0\xff", 6));
    test::writeFile(release / "data/a.txt", "alpha");
    test::writeFile(release / "docs/Read Me & 100%.txt", "notes");
    test::writeFile(tmp.path() / "secret.txt", "secret");
    fs::create_symlink(tmp.path() / "secret.txt", release / "data/leak.txt");
    current = tmp.path() / "current";
    fs::create_directory_symlink(release, current);
  }

  // Stopping before joining lets listen return; if start never ran, both steps are skipped.
  void TearDown() override {
    if (server) server->stop();
    if (listener.joinable()) listener.join();
  }

  // Passing 0 to bind lets the system pick a port, which is returned for the client; listen
  // blocks, so it runs on its own thread.
  void start() {
    options.release = current;
    server = std::make_unique<demo::DemoServer>(options);
    const int port = server->bind(0);
    ASSERT_GT(port, 0);
    listener = std::thread([this] { server->listen(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
  }

  httplib::Result get(const std::string& target) { return client->Get(target.c_str()); }

  // The answer of a task request, parsed; status in `status`.
  pugi::xml_node task(const std::string& query, int& status) {
    // On a failed request status is 0 and an empty string is parsed, so the returned node is empty
    // and child lookups give empty text.
    auto res = get("/server.php?" + query);
    EXPECT_TRUE(res);
    status = res ? res->status : 0;
    // doc is shared across calls; reset discards the previous answer, which invalidates any node
    // returned by an earlier call.
    doc.reset();
    doc.load_string(res ? res->body.c_str() : "");
    return doc.document_element();
  }

  std::string checkUpdatesQuery(const std::string& uid, const std::string& username, const std::string& target) {
    // The mac is the MD5 hex of checkUpdates, the uid, an underscore and the username; p carries
    // its own parameters url-encoded, newline included.
    return "t=checkUpdates&mac=" + plat::md5Hex("checkUpdates" + uid + "_" + username) + "&uid=" + uid +
           "&l=" + target + "&p=" + urlEncode("build=1&os=osx&osver=10.15&serial=C02\n");
  }

  test::TempDir tmp;
  fs::path release, current;
  demo::ServerOptions options;
  std::unique_ptr<demo::DemoServer> server;
  std::thread listener;
  std::unique_ptr<httplib::Client> client;
  pugi::xml_document doc;
};

TEST_F(DemoServerTest, LoginChecksSignatureAndAccount) {
  options.signkey = "Other.key9";
  options.account = {"42", "ann", "p&w=1 2"};
  start();
  // The good mac is the MD5 of the task name followed by signkey. Wrong credentials with a good
  // mac give 200 and ko; the last row signs with a different key and gets 403 and error.
  const std::string goodMac = plat::md5Hex("loginUser" + options.signkey);
  struct Case {
    std::string mac, params, result;
    int status;
  } cases[] = {
      {goodMac, "u=ann&p=p&w=1 2", "ok", 200},
      {goodMac, "u=ann&p=p&w=1", "ko", 200},
      {goodMac, "u=bob&p=p&w=1 2", "ko", 200},
      {plat::md5Hex("loginUserKoLvu.1748"), "u=ann&p=p&w=1 2", "error", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params + " " + c.mac);
    int status = 0;
    // The password holds &, = and a space, so it travels inside the url-encoded p; the second row
    // shows that a prefix of it is refused.
    auto root = task("t=loginUser&mac=" + c.mac + "&l=live&p=" + urlEncode(c.params), status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(std::string(root.child_value("result")), c.result);
    auto user = root.child("user");
    EXPECT_EQ(bool(user), c.result == "ok");
    if (user) {
      EXPECT_STREQ(user.child_value("user_id"), "42");
      EXPECT_STREQ(user.child_value("username"), "ann");
    }
  }
}

TEST_F(DemoServerTest, FileListCarriesDigestsSizesAndBuild) {
  start();
  int status = 0;
  auto root = task(checkUpdatesQuery("1001", "demo", "beta"), status);
  EXPECT_EQ(status, 200);
  EXPECT_STREQ(root.child_value("build"), "7");
  std::vector<std::string> seen;
  for (auto f : root.child("files").children()) {
    const std::string name = f.child_value("name");
    seen.push_back(name);
    // The target beta, not the release folder's name, appears in each name; dist/beta/ is 10
    // characters, matching substr(10) below.
    ASSERT_EQ(name.rfind("dist/beta/", 0), 0u) << name;
    const std::string content = test::readFile(release / name.substr(10));
    EXPECT_EQ(f.child_value("hash"), plat::md5Hex(content)) << name;
    EXPECT_EQ(f.child_value("size"), std::to_string(content.size())) << name;
  }
  // build.txt is the build, not a file; the link leads out of the release.
  EXPECT_EQ(seen, (std::vector<std::string>{"dist/beta/Client.app.zip", "dist/beta/data/a.txt",
                                            "dist/beta/docs/Read Me & 100%.txt"}));
}

TEST_F(DemoServerTest, FileListNeedsTheUserSignature) {
  start();
  // Each query is wrong in one way: another username, another uid, or a target containing a slash.
  // Every one must get a status of 400 or above and no file list.
  for (const auto& q : {checkUpdatesQuery("1001", "other", "live"), checkUpdatesQuery("1002", "demo", "live"),
                        checkUpdatesQuery("1001", "demo", "a/b")}) {
    SCOPED_TRACE(q);
    int status = 0;
    auto root = task(q, status);
    EXPECT_GE(status, 400);
    EXPECT_FALSE(root.child("files"));
  }
}

TEST_F(DemoServerTest, ServesFilesAtTheLaunchersAddresses) {
  start();
  // Files are fetched under /dist/<target>/ with url-encoded names; the zip must arrive intact,
  // zero byte included.
  auto res = get("/dist/live/docs/" + urlEncode("Read Me & 100%.txt"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "notes");
  res = get("/dist/live/Client.app.zip");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, test::readFile(release / "Client.app.zip"));
}

TEST_F(DemoServerTest, RefusesPathsThatLeaveTheRelease) {
  start();
  // The paths cover literal and percent-encoded .., a symlink out of the release, the real release
  // folder reached by name, directories, an empty segment, and .. after server.php. Each must give
  // 404 with no secret text in the body.
  for (const std::string target : {"/dist/live/../secret.txt", "/dist/live/%2E%2E/secret.txt",
                                   "/dist/live/data/..%2F..%2Fsecret.txt", "/dist/live/data/leak.txt",
                                   "/dist/../release-1/data/a.txt", "/dist/live/", "/dist/live/data",
                                   "/dist/live//data/a.txt", "/server.php/../secret.txt"}) {
    SCOPED_TRACE(target);
    auto res = get(target);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->body.find("secret"), std::string::npos);
  }
}

TEST_F(DemoServerTest, RepointedReleaseIsServedAtOnce) {
  start();
  const fs::path second = tmp.path() / "release-2";
  // copy_symlinks copies leak.txt as a link rather than its target. After current is repointed,
  // the next requests must show build 8 and the new content without a restart.
  fs::copy(release, second, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  test::writeFile(second / "build.txt", "8");
  test::writeFile(second / "data/a.txt", "alpha, second build");
  fs::remove(current);
  fs::create_directory_symlink(second, current);

  int status = 0;
  auto root = task(checkUpdatesQuery("1001", "demo", "live"), status);
  EXPECT_STREQ(root.child_value("build"), "8");
  auto res = get("/dist/live/data/a.txt");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "alpha, second build");
}

// A stop that comes before the listening thread got going still ends it
// (the test would hang otherwise).
TEST_F(DemoServerTest, StopsAlsoBeforeItListens) {
  // The release folder itself is served here, not the current link. Twenty rounds make it likely
  // that stop sometimes lands before listen has begun.
  options.release = release;
  for (int i = 0; i < 20; ++i) {
    demo::DemoServer s(options);
    ASSERT_GT(s.bind(0), 0);
    std::thread t([&s] { s.listen(); });
    s.stop();
    t.join();
  }
}

}  // namespace
