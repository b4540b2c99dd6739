#include "util/ShellUtils.h"

#include <filesystem>

#include "platform/Log.h"
#include "platform/Shell.h"
#include "platform/Thread.h"
#include "text/TextUtils.h"
#include "util/MiscUtils.h"

namespace fs = std::filesystem;
using plat::shellQuote;

namespace ShellUtils {

const char* const kPingHost = "8.8.8.8";

namespace {

// Logs the command, runs it, logs what it printed and a non-zero exit code.
bool execute(const std::string& cmd) {
  plat::log("Execute cmd: " + cmd);
  plat::ShellResult r = plat::runShell(cmd);
  plat::log("Result: " + r.output);
  if (r.exitCode != 0) plat::log("Error code: " + std::to_string(r.exitCode));
  return r.exitCode == 0;
}

}  // namespace

bool mkdir(const std::string& path) { return execute("mkdir -p " + shellQuote(path)); }

bool rmdir(const std::string& path) {
  // rm may not empty a folder its owner may not change; the launcher may.
  MiscUtils::makeRemovable(path);
  return execute("rm -rf " + shellQuote(path));
}

bool unzip(const std::string& archivePath, const std::string& into) {
  std::string item = archivePath.size() >= 4 ? archivePath.substr(0, archivePath.size() - 4) : std::string();
  std::string folder = into.empty() ? fs::path(item).parent_path().string() : into;
  std::string target = item.empty() ? std::string() : (fs::path(folder) / fs::path(item).filename()).string();
  std::error_code ec;
  if (!target.empty() && fs::exists(fs::symlink_status(target, ec))) {
    if (!rmdir(target)) return false;
  }
  if (!fs::exists(folder, ec)) {
    plat::log("Creating folder: " + folder);
    MiscUtils::CreateFilePath(folder);
  }
  return execute("unzip " + shellQuote(archivePath) + " -d " + shellQuote(folder));
}

bool executable(const std::string& bundlePath) {
  if (!endsWithIgnoringCase(bundlePath, ".app")) return true;
  std::string programs = bundlePath + "/Contents/MacOS/";
  std::error_code ec;
  if (!fs::exists(programs, ec)) return true;
  // chmod follows links: only the bundle's own files are marked, never what a
  // link leads to.
  if (!MiscUtils::liesInside(programs, bundlePath)) return true;
  for (const auto& entry : fs::directory_iterator(programs, ec)) {
    if (entry.is_symlink(ec)) continue;
    if (!execute("chmod +x " + shellQuote(entry.path().string()))) return false;
    plat::yieldPoint();
  }
  return true;
}

bool move(const std::string& source, const std::string& target) {
  return MiscUtils::moveKeepingMode(source, target,
                                    [&] { return execute("mv " + shellQuote(source) + " " + shellQuote(target)); });
}

bool ping() { return plat::runShell(std::string("ping -c 1 ") + kPingHost).exitCode == 0; }

void runApplication(const std::string& bundlePath) { execute("open " + shellQuote(bundlePath)); }

}  // namespace ShellUtils
