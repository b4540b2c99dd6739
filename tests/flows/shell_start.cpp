// A shell that cannot be started is an error for every caller, not an exit
// code to read success or failure into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "java/JavaChecker.h"
#include "platform/Application.h"
#include "platform/Errors.h"
#include "platform/Shell.h"
#include "support/Support.h"
#include "util/MiscUtils.h"
#include "util/ShellUtils.h"

namespace {

const std::string kUnhandled = "An error occurred. Please notify the author.  Stack: ";

// No program can be started while the environment holds a string longer than
// the system lets a new program take (E2BIG).
class UnstartableShell : public test::LauncherTest {
 protected:
  void SetUp() override { setenv("SORVEL_TEST_TOO_LONG", std::string(4 << 20, 'x').c_str(), 1); }
  void TearDown() override { unsetenv("SORVEL_TEST_TOO_LONG"); }

  // The unhandled-error message reached, naming the shell, and nothing after it.
  void expectUnhandledShellError() const {
    ASSERT_EQ(dialogs.seen().size(), 1u);
    const std::string text = dialogs.seen()[0].text;
    EXPECT_EQ(text.rfind(kUnhandled, 0), 0u) << text;
    EXPECT_NE(text.find("cannot start /bin/sh"), std::string::npos) << text;
  }

  test::DialogDriver dialogs;
};

TEST_F(UnstartableShell, EverySynchronousCallerRaises) {
  const std::pair<const char*, std::function<void()>> callers[] = {
      {"runShell", [] { plat::runShell("true"); }},
      {"mkdir", [this] { ShellUtils::mkdir((tmp.path() / "d").string()); }},
      {"ping", [] { ShellUtils::ping(); }},
      {"sw_vers", [] { MiscUtils::getOSXVersion(); }},
      {"java -version", [] { JavaChecker().JavaGetInstalledVersion(); }},
  };
  for (const auto& [name, call] : callers) EXPECT_THROW(call(), plat::Exception) << name;
}

TEST_F(UnstartableShell, TheBackgroundRunnerRaisesOnTheMainThread) {
  plat::AsyncShell shell;
  bool done = false, after = false;
  ASSERT_TRUE(test::runLoop(
      *app,
      [&] {
        shell.start("true", [&](const plat::ShellResult&) { done = true; });
        after = true;
      },
      20000));
  EXPECT_TRUE(after);
  EXPECT_FALSE(done);
  expectUnhandledShellError();
}

TEST_F(UnstartableShell, TheJavaCheckEndsAtTheUnhandledErrorMessage) {
  ASSERT_TRUE(test::runLoop(*app, [] { JavaChecker().CheckJava(); }, 20000));
  expectUnhandledShellError();  // not the question about a missing Java
}

}  // namespace
