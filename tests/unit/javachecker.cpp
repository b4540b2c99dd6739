// Reading the Java version from `java -version`, and the question asked when
// it is too old or missing.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "app/SplashWindow.h"
#include "java/JavaChecker.h"
#include "platform/Errors.h"
#include "platform/Window.h"
#include "support/Support.h"

namespace {

const std::string kBanner8 =
    "java version \"1.8.0_161\"\n"
    "Java(TM) SE Runtime Environment (build 1.8.0_161-b12)\n"
    "Java HotSpot(TM) 64-Bit Server VM (build 25.161-b12, mixed mode)\n";
const std::string kBanner7 = "java version \"1.7.0_80\"\nJava(TM) SE Runtime Environment (build 1.7.0_80-b15)\n";
const std::string kBanner11 = "java version \"11.0.2\" 2019-01-15 LTS\n";
const std::string kOpenJdk8 =
    "openjdk version \"1.8.0_392\"\n"
    "OpenJDK Runtime Environment (build 1.8.0_392-8u392-ga-1~deb12u1-b08)\n"
    "OpenJDK 64-Bit Server VM (build 25.392-b08, mixed mode)\n";
const std::string kOpenJdk17 =
    "openjdk version \"17.0.2\" 2022-01-18\n"
    "OpenJDK Runtime Environment (build 17.0.2+8-86)\n"
    "OpenJDK 64-Bit Server VM (build 17.0.2+8-86, mixed mode, sharing)\n";

// How the `java` on PATH behaves.
struct JavaSetup {
  const char* name;
  std::string output;
  int code;
  bool missing;  // no java on PATH at all
};

// Installs the stand-in, which prints to the error stream as java does; for
// `missing`, PATH holds only the stand-in folder, so no java of the machine
// can answer.
void installJava(test::Tools& tools, const JavaSetup& s) {
  if (s.missing) {
    setenv("PATH", tools.dir().c_str(), 1);
  } else {
    tools.stub("java", s.output, s.code, test::Tools::Stream::err);
  }
}

class JavaReading : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::Tools tools{tmp.path() / "bin"};
};

TEST_F(JavaReading, SecondNumberOfTheBanner) {
  struct Case {
    JavaSetup java;
    int64_t expected;
  };
  const Case cases[] = {
      {{"1.8.0_161", kBanner8, 0, false}, 8},
      {{"1.7.0_80", kBanner7, 0, false}, 7},
      {{"11.0.2 reads its second number", kBanner11, 0, false}, 0},
      {{"no point after the first number", "java version \"10\" 2018-03-20\n", 0, false}, -1},
      {{"openjdk 1.8.0_392", kOpenJdk8, 0, false}, 8},
      {{"openjdk 17.0.2 reads its second number", kOpenJdk17, 0, false}, 0},
      {{"warnings before the banner", "Picked up _JAVA_OPTIONS: -Xmx1g\n" + kBanner8, 0, false}, 8},
      {{"letter case ignored", "JAVA VERSION \"1.9.0\"\n", 0, false}, 9},
      {{"a good banner but a failing exit", kBanner8, 1, false}, -1},
      {{"prints nothing", "", 0, false}, -1},
      {{"number too large for 64 bits", "java version \"1.99999999999999999999999\"\n", 0, false},
       std::numeric_limits<int64_t>::max()},
      {{"no java at all", "", 0, true}, -1},
  };
  for (const Case& c : cases) {
    test::Tools caseTools(tmp.path() / c.java.name);
    installJava(caseTools, c.java);
    EXPECT_EQ(JavaChecker().JavaGetInstalledVersion(), c.expected) << c.java.name;
  }
}

class JavaCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.writeStartXml();
    app = test::makeApp(folder);
    // The start window as the dispatch leaves it (its own dispatch is not run).
    splash = new SplashWindowClass();
    splash->show();
  }
  void TearDown() override { delete splash; }

  test::TempDir tmp;
  test::Tools tools{tmp.path() / "bin"};
  test::LauncherFolder folder{tmp.path() / "launcher"};
  std::unique_ptr<app::App> app;
  SplashWindowClass* splash = nullptr;
  test::DialogDriver dialogs;
  test::ShownWindows windows;
};

TEST_F(JavaCheck, RecentJavaPassesSilently) {
  tools.stub("java", kBanner8, 0, test::Tools::Stream::err);
  JavaChecker().CheckJava();
  EXPECT_TRUE(dialogs.seen().empty());
  EXPECT_TRUE(splash->isOpen());
  EXPECT_FALSE(plat::quitting());
}

struct AskCase {
  JavaSetup java;
  std::string reason;
};

class JavaAsk : public JavaCheck, public ::testing::WithParamInterface<AskCase> {};

// "No" quits at once: the start window is closed, nothing else opens and
// nothing is downloaded or mounted.
TEST_P(JavaAsk, ShowsTheReasonAndNoQuits) {
  installJava(tools, GetParam().java);
  tools.stub("hdiutil");
  dialogs.answer({"No"});
  EXPECT_THROW(JavaChecker().CheckJava(), plat::QuitSignal);
  EXPECT_TRUE(plat::quitting());

  auto seen = dialogs.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "Supporto di Java non trovato");
  EXPECT_EQ(seen[0].explanation, GetParam().reason + "\n\nVuoi scaricare ora la versione necessaria?");
  EXPECT_EQ(seen[0].buttons, (std::vector<std::string>{"Si", "No"}));
  EXPECT_FALSE(splash->isOpen());
  EXPECT_EQ(plat::Window::openCount(), 0);
  EXPECT_FALSE(windows.shown("JavaInstallWindow"));
  EXPECT_TRUE(tools.calls("hdiutil").empty());
}

void PrintTo(const AskCase& c, std::ostream* os) { *os << c.java.name; }

const std::string kNotFound = "Java non trovato";

INSTANTIATE_TEST_SUITE_P(
    Readings, JavaAsk,
    ::testing::Values(
        AskCase{{"Low", kBanner7, 0, false}, "La versione di Java richiesta è 8 o superiore. La tua versione è: 7"},
        AskCase{{"Java11", kBanner11, 0, false}, kNotFound}, AskCase{{"OpenJdk17", kOpenJdk17, 0, false}, kNotFound},
        AskCase{{"Missing", "", 0, true}, kNotFound},
        AskCase{{"Failing", "Error: could not find libjava.so\n", 1, false}, kNotFound}),
    [](const auto& info) { return std::string(info.param.java.name); });

}  // namespace
