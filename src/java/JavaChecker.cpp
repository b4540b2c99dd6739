#include "java/JavaChecker.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "java/JavaInstallWindow.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Regex.h"
#include "platform/Shell.h"
#include "text/LocalizedStrings.h"
#include "util/AppUtils.h"
#include "util/UpdatesFolder.h"

namespace {

// A run of decimal digits as a number; a value beyond the range saturates
// rather than wrapping.
int64_t digitsToNumber(const std::string& digits) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<int64_t>::max();
  return ec == std::errc() ? n : -1;
}

// An installation stopped dead leaves its image behind; once Java passes,
// nothing needs it. Never through a link in place of the updates folder.
void removeLeftoverImage() {
  const std::filesystem::path folder = AppUtils::updatesFolderPath();
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) return;
  std::filesystem::remove_all(folder / kJavaImage, ec);
}

}  // namespace

int64_t JavaChecker::readBanner(const std::string& command) {
  plat::ShellResult r = plat::runShell(command);
  if (r.exitCode != 0 || r.output.empty()) return -1;
  // java writes its banner to the error stream, which the shell merges in.
  // Runtimes built from OpenJDK open it with "openjdk version".
  static const plat::Regex banner(R"((?:java|openjdk) version "(\d+)\.(\d+))");
  plat::Regex::Match m;
  if (!banner.search(r.output, m)) return -1;
  return digitsToNumber(m.groups[2]);
}

int64_t JavaChecker::JavaGetInstalledVersion() {
  // A Java 8 beside a newer one: `java` runs the newest, so the system is
  // asked for Java 8 itself first.
  const int64_t java8 = readBanner(std::string(kJavaHome) + kJava8Arguments);
  return java8 >= 0 ? java8 : readBanner("java -version");
}

void JavaChecker::CheckJava() {
  const int64_t version = JavaGetInstalledVersion();
  if (version >= kMinVersion) {
    removeLeftoverImage();
    return;
  }

  AppUtils::CloseSplash();
  std::string reason;
  if (version > 0) {
    reason = fillPlaceholder(LocalizedStrings::kJavaCheckerVersionLow(""), "{min_version}", std::to_string(kMinVersion));
    reason = fillPlaceholder(reason, "{installed_version}", std::to_string(version));
  } else {
    reason = LocalizedStrings::kJavaCheckerNotFound("");
  }

  plat::MessageDialog ask;
  ask.Message = LocalizedStrings::kJavaCheckerNotFound1("");
  ask.Explanation = reason + "\n\n" + LocalizedStrings::kJavaCheckerAskDownload("");
  ask.ActionCaption = "Si";
  ask.CancelCaption = "No";
  ask.CancelVisible = true;
  if (!ask.ShowModal()) plat::quit();

  bool cancelled = false;
  bool installed = false;
  {
    auto window = std::make_unique<JavaInstallWindow>();
    window->ShowModal();
    cancelled = window->cancel;
    installed = window->isInstalled;
  }
  if (cancelled) plat::quit();
  if (!installed) {
    plat::msgBox(LocalizedStrings::kJavaCheckerError(""));
    plat::quit();
  }
}
