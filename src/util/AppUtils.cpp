#include "util/AppUtils.h"

#include <algorithm>
#include <climits>

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Log.h"
#include "platform/Regex.h"
#include "platform/Thread.h"
#include "platform/Xml.h"
#include "text/LocalizedStrings.h"
// For the updates folder's name, kept with the folder's other names.
#include "util/UpdatesFolder.h"
#include "util/AppPictures.h"
#include "util/ShellUtils.h"

namespace fs = std::filesystem;

namespace AppUtils {

namespace {

// Removes every occurrence of what, letter case ignored.
std::string removeAllIgnoringCase(const std::string& s, const std::string& what) {
  std::string low = lowerAscii(s);
  std::string key = lowerAscii(what);
  std::string out;
  size_t from = 0;
  for (size_t at; (at = low.find(key, from)) != std::string::npos; from = at + key.size()) out += s.substr(from, at - from);
  return out + s.substr(from);
}

}  // namespace

std::string getAppPath() {
  fs::path folder = App().ExecutableFile().parent_path();
  // Fold the "/../../../" away: the folder that holds the bundle.
  std::string path = fs::path(folder.string() + "/../../../").lexically_normal().string();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ownBundleName() {
  return App().ExecutableFile().lexically_normal().parent_path().parent_path().parent_path().filename().string();
}

bool runsTranslocated() {
  const fs::path folder = getAppPath();
  return std::find(folder.begin(), folder.end(), fs::path("AppTranslocation")) != folder.end();
}

bool reachesOwnBundle(const fs::path& place) {
  // <bundle>/Contents/MacOS/<program>, worked out again only when the
  // program's path changes: the check asks this of every entry.
  thread_local fs::path program;
  thread_local std::string bundle;
  const fs::path executable = App().ExecutableFile();
  if (executable.native() != program.native()) {
    program = executable;
    bundle = ownBundleName();
  }
  if (bundle.empty() || place.empty()) return false;
  return equalsIgnoringCase(place.begin()->string(), bundle) || equalsIgnoringCase(place.string(), bundle + ".zip");
}

std::optional<fs::path> getMainProgramFile() {
  std::string path = getAppPath() + "/" + configValue("env", "exec") + ".app";
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return fs::path(path);
  return std::nullopt;
}

fs::path updatesFolderPath() { return getAppPath() + "/" + kUpdatesFolder; }

fs::path getUpdatesPath() {
  const std::string path = updatesFolderPath().string();
  std::error_code ec;
  // Moved elsewhere and linked: the lists and downloads would land among the
  // files of another folder, and every file there would pass for a download.
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    plat::log("Removing the link in place of the updates folder: " + path);
    fs::remove(path, ec);
  }
  if (!fs::exists(path, ec)) {
    if (!ShellUtils::mkdir(path)) {
      plat::msgBox(fillPlaceholder(LocalizedStrings::kErrorMkdir(""), "{path}", path));
      plat::quit();
    }
  }
  return path;
}

std::string mapRemote2LocalFileName(const std::string& name) {
  std::string target = configValue("env", "target");
  if (lowerAscii(name).find("obsolete") != std::string::npos) return "";
  // No file can be made under a longer name.
  if (name.size() >= PATH_MAX) return "";
  // The target goes into the pattern as it stands: it is part of the pattern.
  // Compiling it is costly and the target does not change within a run, so
  // each thread keeps the last one.
  thread_local std::string cachedTarget;
  thread_local std::optional<plat::Regex> segment;
  if (!segment || cachedTarget != target) {
    segment.emplace(".*/([^/]*)" + target + "/");
    cachedTarget = target;
  }
  std::string local = name;
  plat::Regex::Match m;
  if (segment->search(name, m)) local.erase(m.position, m.length);
  local = removeAllIgnoringCase(local, "_osx_/");
  if (MiscUtils::leavesFolder(local)) return "";
  return local;
}

std::optional<fs::path> findLocalFileFromRemoteName(const std::string& name) {
  std::string local = mapRemote2LocalFileName(name);
  if (local.empty()) return std::nullopt;
  if (std::optional<fs::path> staged = findStagedFile(local)) return staged;
  std::error_code ec;
  fs::path installed = getAppPath() + "/" + local;
  if (fs::exists(installed, ec)) return installed;
  return std::nullopt;
}

std::optional<fs::path> findStagedFile(const std::string& local) {
  if (App().workPath.empty()) return std::nullopt;
  fs::path staged = App().workPath.string() + "/" + local;
  std::error_code ec;
  // Most names have nothing staged: one look settles them.
  const fs::file_status status = fs::symlink_status(staged, ec);
  if (!fs::exists(status) || fs::is_symlink(status)) return std::nullopt;
  if (!MiscUtils::reachableWithoutLinks(App().workPath, staged)) return std::nullopt;
  return staged;
}

std::optional<Dict> getFileInfoFromLocalList(const std::string& name) {
  const fs::path& list = App().fileLocalList;
  std::error_code ec;
  if (list.empty() || !fs::exists(list, ec)) return std::nullopt;
  plat::XmlDocument doc;
  if (!doc.LoadXmlFile(list)) return std::nullopt;
  plat::XmlNode files = doc.Root().FindChild("files");
  if (!files) return std::nullopt;
  for (plat::XmlNode child : files.ChildElements()) {
    Dict entry = MiscUtils::xmlToDictionary(child);
    auto it = entry.find("name");
    if (it == entry.end()) {
      plat::log(child.Tag());
    } else if (equalsIgnoringCase(it->second, name)) {
      return entry;
    }
    plat::yieldPoint();
  }
  return std::nullopt;
}

std::vector<std::string> listedLocalNames(const fs::path& list) {
  std::vector<std::string> names;
  std::error_code ec;
  if (list.empty() || !fs::exists(list, ec)) return names;
  plat::XmlDocument doc;
  if (!doc.LoadXmlFile(list)) return names;
  plat::XmlNode files = doc.Root().FindChild("files");
  for (plat::XmlNode child : files.ChildElements()) {
    Dict entry = MiscUtils::xmlToDictionary(child);
    auto it = entry.find("name");
    if (it == entry.end() || it->second.empty()) continue;
    std::string local = mapRemote2LocalFileName(it->second);
    if (!local.empty()) names.push_back(std::move(local));
  }
  return names;
}

std::string getBuildFromLocalFile() { return MiscUtils::wholeText(App().fileLocalBuild); }

std::string getBuildFromRemoteFile() {
  plat::XmlDocument doc;
  if (!App().fileRemoteList.empty()) doc.LoadXmlFile(App().fileRemoteList);
  plat::XmlNode build = doc.Root().FindChild("build");
  return build ? build.Content() : "";
}

void CloseSplash() { plat::closeLastWindowOfKind("SplashWindow"); }

void BuildBadge() {
  int surfaceWidth = plat::dock::Width();
  plat::Picture pic = App().updateMode == "update" ? ico_update() : ico_install();
  if (!pic.valid()) throw plat::NilObjectException("NilObjectException: badge picture missing");
  int w = pic.Width();
  int h = pic.Height();
  int dw = static_cast<int>(w * 1.5);
  int dh = static_cast<int>(h * 1.5);
  plat::dock::DrawPicture(pic, surfaceWidth - dw, 0, dw, dh, 0, 0, w, h);
  plat::dock::UpdateNow();
}

}  // namespace AppUtils

