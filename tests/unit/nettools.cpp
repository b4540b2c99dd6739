// Signed requests as the server receives them.
#include <gtest/gtest.h>

#include "config/AppConfig.h"
#include "platform/Errors.h"
#include "server/NetTools.h"
#include "server/User.h"
#include "support/RawServer.h"
#include "support/Support.h"

namespace {

// A launcher whose start.xml points at a raw server on 127.0.0.1.
struct Launcher {
  test::TempDir tmp;
  test::LauncherFolder folder{tmp.path()};
  test::RawServer server;
  std::unique_ptr<app::App> app;
  test::LogCapture log;

  explicit Launcher(const std::string& target = "live") {
    folder.writeStartXml(server.url(), "Client", target);
    start();
  }
  void start() {
    app = test::makeApp(folder);
    auto config = std::make_shared<AppConfig>();
    config->loadConfig();
    app->config = config;
    app->user = std::make_shared<User>();
    log.clear();
  }
  void storeUser(std::map<std::string, std::string> data) { app->user->userData = std::move(data); }

  // The request line of the only request.
  std::string requestLine() const {
    EXPECT_EQ(server.requests().size(), 1u);
    if (server.requests().empty()) return "";
    return test::requestLines(server.requests()[0]).at(0);
  }
};

std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

const std::string kParams = "username=a b&password=x=y&z%+;/?#\xc3\xa8";

}  // namespace

TEST(NetTools, ApplicationSignedRequestOnTheWire) {
  Launcher l;
  l.server.respond("HTTP/1.0 200 OK\r\n\r\n<answer/>");
  EXPECT_EQ(NetTools().getServerResponse("loginUser", kParams), "<answer/>");
  std::string line = l.requestLine();
  // MD5("loginUser" + "KoLvu.1748")
  std::string head = "GET /server.php?t=loginUser&mac=5128f0d2956cb08c55c4614ddc759d7c&l=live&p=";
  ASSERT_EQ(line.substr(0, head.size()), head);
  ASSERT_EQ(line.substr(line.size() - 9), " HTTP/1.0");
  std::string p = line.substr(head.size(), line.size() - head.size() - 9);
  EXPECT_EQ(p.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~%"),
            std::string::npos)
      << p;
  EXPECT_EQ(percentDecode(p), kParams);
  std::vector<std::string> lines = test::requestLines(l.server.requests()[0]);
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_TRUE(l.log.lines().empty());
}

TEST(NetTools, UserSignedRequestOnTheWireAndInTheLog) {
  Launcher l;
  l.storeUser({{"user_id", "42"}, {"username", "t\xc3\xabster"}, {"email", "x@y"}});
  l.server.respond("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody");
  EXPECT_EQ(NetTools().getUserServerResponse("checkUpdates", "build=1&osver=12"), "body");
  // MD5("checkUpdates" + "42" + "_" + "tëster"), the name as UTF-8
  std::string address = "/server.php?t=checkUpdates&mac=520500ab4851331d7fd7290ad0f76341&uid=42&l=live";
  EXPECT_EQ(l.requestLine(), "GET " + address + "&p=build%3D1%26osver%3D12 HTTP/1.0");
  EXPECT_EQ(l.log.lines(), std::vector<std::string>{" *** fullURL:" + l.server.url() + address});
}

TEST(NetTools, EmptyParametersAndUnencodedTarget) {
  Launcher l("my live&x");
  l.storeUser({{"user_id", "7"}, {"username", "u"}});
  NetTools net;
  EXPECT_EQ(net.serverURL, l.server.url() + "/server.php");
  EXPECT_EQ(net.getUserServerResponse("checkUpdates", ""), "");
  std::string line = l.requestLine();
  // The blank travels as %20, the "&" as it stands: the server sees l="my live" and x.
  EXPECT_TRUE(line.ends_with("&uid=7&l=my%20live&x HTTP/1.0")) << line;
  ASSERT_EQ(l.log.lines().size(), 1u);
  EXPECT_TRUE(l.log.lines()[0].ends_with("&l=my live&x")) << l.log.lines()[0];
}

TEST(NetTools, MissingUserOrKeyRaisesBeforeAnythingIsSent) {
  Launcher l;
  EXPECT_THROW(NetTools().getUserServerResponse("checkUpdates", ""), plat::Exception);  // no record
  for (const auto& record : std::vector<std::map<std::string, std::string>>{
           {}, {{"user_id", "1"}}, {{"username", "u"}}}) {
    l.storeUser(record);
    EXPECT_THROW(NetTools().getRequestMacDATA("checkUpdates"), plat::KeyNotFoundException);
    EXPECT_THROW(NetTools().getUserServerResponse("checkUpdates", ""), plat::KeyNotFoundException);
  }
}

TEST(NetTools, TheBuiltInKeySignsWhateverStartXmlHolds) {
  // A start.xml without net/signkey, and one that still carries a key of its own.
  for (const std::string key : {"", "<signkey>Other.key9</signkey>"}) {
    Launcher l;
    test::writeFile(l.folder.root() / "start.xml",
                    "<start><env><target>live</target><exec>C</exec></env><net><wwwhost>" + l.server.url() +
                        "</wwwhost><urlserver>/s</urlserver>" + key + "</net></start>");
    l.start();
    NetTools().getServerResponse("loginUser", "a=b");
    // MD5("loginUser" + "KoLvu.1748")
    EXPECT_EQ(l.requestLine(), "GET /s?t=loginUser&mac=5128f0d2956cb08c55c4614ddc759d7c&l=live&p=a%3Db HTTP/1.0")
        << key;
  }
}

TEST(NetTools, ConstructorNeedsTheConfiguration) {
  Launcher l;
  test::writeFile(l.folder.root() / "start.xml", "<start><env><target>live</target></env></start>");
  l.start();
  EXPECT_THROW(NetTools(), plat::KeyNotFoundException);
}
