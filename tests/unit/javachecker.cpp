// Reading the Java version from a Java 8 the system knows or from
// `java -version`, the question asked when it is too old or missing, and
// what the installer window reads of `hdiutil attach` and of the volume.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "app/SplashWindow.h"
#include "java/JavaChecker.h"
#include "java/JavaInstallWindow.h"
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

// A Java 8 beside a newer Java: macOS's java_home (here its stand-in from
// tools/macos) finds the Java 8 runtime that `java`, the newest, hides.
TEST_F(JavaReading, AJava8TheSystemKnowsComesFirst) {
  struct Case {
    const char* name;
    std::string java;                     // what `java -version` prints
    std::vector<std::string> runtimes;    // the JVMVersion of each installed runtime
    int64_t expected;
    bool javaAsked;  // `java` answers only where the system knows no Java 8
  };
  const Case cases[] = {
      {"Java 17 on PATH, Java 8 installed beside it", kOpenJdk17, {"17.0.9", "1.8.0_391"}, 8, false},
      {"Java 17 alone", kOpenJdk17, {"17.0.9"}, 0, true},
      {"Java 7 alone", kBanner7, {"1.7.0_80"}, 7, true},
      {"no runtime the system knows", kBanner8, {}, 8, true},
      {"java missing, Java 8 installed", "", {"1.8.0_161"}, 8, false},
  };
  for (const Case& c : cases) {
    const test::fs::path vms = tmp.path() / c.name / "JavaVirtualMachines";
    for (const std::string& version : c.runtimes) test::installJavaRuntime(vms, version);
    setenv("JAVA_VMS_DIR", vms.c_str(), 1);
    test::Tools caseTools(tmp.path() / c.name / "bin");
    caseTools.standIn("java_home");
    if (c.java.empty()) {
      caseTools.stub("java", "sh: 1: java: not found\n", 127, test::Tools::Stream::err);
    } else {
      caseTools.stub("java", c.java, 0, test::Tools::Stream::err);
    }
    EXPECT_EQ(JavaChecker().JavaGetInstalledVersion(), c.expected) << c.name;
    EXPECT_EQ(caseTools.calls("java_home"),
              (std::vector<std::vector<std::string>>{{"-F", "-v", "1.8", "--exec", "java", "-version"}}))
        << c.name;
    EXPECT_EQ(caseTools.calls("java").size(), c.javaAsked ? 1u : 0u) << c.name;
  }
  unsetenv("JAVA_VMS_DIR");
}

// What `hdiutil attach` prints: checksums, then one line per device with
// its content and, for a mounted volume, its mount point, in tab-separated
// columns padded with blanks.
TEST(HdiutilAttach, TheMountPointIsReadFromItsLine) {
  struct Case {
    const char* name;
    std::string output;
    std::string mount;
  };
  const Case cases[] = {
      {"an HFS image, checksummed",
       "Checksumming Protective Master Boot Record (MBR : 0)\xE2\x80\xA6\n"
       "Protective Master Boot Record (MBR :: verified   CRC32 $5A1F2C3D\n"
       "Checksumming disk image (Apple_HFS : 1)\xE2\x80\xA6\n"
       "..........................................................................\n"
       "          disk image (Apple_HFS : 1): verified   CRC32 $7E0B44A1\n"
       "verified   CRC32 $0C4D9E22\n"
       "/dev/disk2          \tGUID_partition_scheme          \t\n"
       "/dev/disk2s1        \tApple_HFS                      \t/Volumes/JDK 8 Update 161\n",
       "/Volumes/JDK 8 Update 161"},
      {"an EFI partition before the volume",
       "/dev/disk4          \tGUID_partition_scheme          \t\n"
       "/dev/disk4s1        \tEFI                            \t\n"
       "/dev/disk4s2        \tApple_HFS                      \t/Volumes/JDK 8 Update 391\n",
       "/Volumes/JDK 8 Update 391"},
      {"an APFS image",
       "/dev/disk5          \tGUID_partition_scheme          \t\n"
       "/dev/disk5s1        \tApple_APFS                     \t\n"
       "/dev/disk6          \tEF57347C-0000-11AA-AA11-0030654\t\n"
       "/dev/disk6s1        \t41504653-0000-11AA-AA11-0030654\t/Volumes/Java 8\n",
       "/Volumes/Java 8"},
      {"a second copy of a volume already mounted",
       "expected   CRC32 $D31C24BA\n/dev/disk3          \tGUID_partition_scheme\n"
       "/dev/disk3s1        \tApple_HFS                      \t/Volumes/JDK 8 Update 161 1\n",
       "/Volumes/JDK 8 Update 161 1"},
      {"no partition map", "/dev/disk2          \t                               \t/Volumes/Java\r\n", "/Volumes/Java"},
      {"a last column that is no absolute path",
       "/dev/disk2          \tGUID_partition_scheme          \t\n"
       "/dev/disk2s1        \tApple_HFS                      \tVolumes/JDK 8 Update 161\n",
       ""},
      {"a failed attach", "hdiutil: attach failed - image not recognized\n", ""},
      {"attached but nothing mounted",
       "/dev/disk2          \tGUID_partition_scheme          \t\n/dev/disk2s1        \tApple_HFS                      \t\n", ""},
      {"nothing at all", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(JavaInstallWindow::mountPointIn(c.output), c.mount) << c.name;
}

// The JDK 8 Update 161 image mounts where it always did, and the commands
// that follow are the ones the launcher has always run for it.
TEST(HdiutilAttach, TheJdk8Update161ImageIsInstalledByTheSameCommandsAsEver) {
  const std::string volume = "/Volumes/JDK 8 Update 161";
  const std::string package = volume + "/JDK 8 Update 161.pkg";
  EXPECT_EQ(JavaInstallWindow::detachCommand(volume), "hdiutil detach /Volumes/JDK\\ 8\\ Update\\ 161/");
  EXPECT_EQ(JavaInstallWindow::checkSignatureCommand(package),
            "pkgutil --check-signature \"/Volumes/JDK 8 Update 161/JDK 8 Update 161.pkg\"");
  EXPECT_EQ(JavaInstallWindow::installerCommand(package),
            "osascript -e 'do shell script \"sudo installer -verbose -package \\\"/Volumes/JDK 8 Update 161/JDK 8 Update "
            "161.pkg\\\" -target /\" with administrator privileges'");
}

TEST(HdiutilAttach, TheVolumesOnePackageIsTheOneInstalled) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string package;  // "" : none may be installed
  };
  const Case cases[] = {
      {"one package", {"JDK 8 Update 391.pkg"}, "JDK 8 Update 391.pkg"},
      {"one package among other files", {"Read Me.txt", "Install Java 8.PKG", "Uninstall.app/Contents/Info.plist"},
       "Install Java 8.PKG"},
      {"hidden files are none the user sees", {"._Install.pkg", ".Java.pkg", "Install.pkg"}, "Install.pkg"},
      {"an application, no package", {"Java 8 Update 161.app/Contents/Info.plist"}, ""},
      {"two packages", {"JDK 8.pkg", "JRE 8.pkg"}, ""},
      {"a name that is only the ending", {".pkg"}, ""},
  };
  test::TempDir tmp;
  for (const Case& c : cases) {
    const test::fs::path volume = tmp.path() / c.name;
    for (const std::string& f : c.files) test::writeFile(volume / f, "");
    EXPECT_EQ(JavaInstallWindow::onePackageIn(volume), c.package.empty() ? test::fs::path() : volume / c.package)
        << c.name;
  }
  // A package that is a link leads anywhere: none.
  const test::fs::path linked = tmp.path() / "linked";
  test::fs::create_directories(linked);
  test::writeFile(tmp.path() / "elsewhere.pkg", "");
  test::fs::create_symlink(tmp.path() / "elsewhere.pkg", linked / "Java.pkg");
  EXPECT_EQ(JavaInstallWindow::onePackageIn(linked), test::fs::path());
  EXPECT_EQ(JavaInstallWindow::onePackageIn(tmp.path() / "no such volume"), test::fs::path());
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
