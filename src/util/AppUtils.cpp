#include "util/AppUtils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <regex>
#include <sstream>

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "platform/Xml.h"
#include "text/LocalizedStrings.h"
#include "util/AppPictures.h"
#include "util/ShellUtils.h"

namespace fs = std::filesystem;

namespace AppUtils {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// Removes every occurrence of what, letter case ignored.
std::string removeAllIgnoringCase(const std::string& s, const std::string& what) {
  std::string low = lower(s);
  std::string key = lower(what);
  std::string out;
  size_t from = 0;
  for (size_t at; (at = low.find(key, from)) != std::string::npos; from = at + key.size()) out += s.substr(from, at - from);
  return out + s.substr(from);
}

// A local name must stay inside the launcher folder.
bool leavesFolder(const std::string& local) {
  if (!local.empty() && local.front() == '/') return true;
  std::istringstream segments(local);
  std::string seg;
  while (std::getline(segments, seg, '/')) {
    if (seg == "..") return true;
  }
  return false;
}

}  // namespace

std::string getAppPath() {
  fs::path folder = App().ExecutableFile().parent_path();
  // Fold the "/../../../" away: the folder that holds the bundle.
  std::string path = fs::path(folder.string() + "/../../../").lexically_normal().string();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<fs::path> getMainProgramFile() {
  std::string path = getAppPath() + "/" + configValue("env", "exec") + ".app";
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return fs::path(path);
  return std::nullopt;
}

fs::path getUpdatesPath() {
  std::string path = getAppPath() + "/_updates";
  std::error_code ec;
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
  if (lower(name).find("obsolete") != std::string::npos) return "";
  // No path is that long, and the pattern match below recurses once per
  // character: a longer name would overflow the stack.
  if (name.size() >= PATH_MAX) return "";
  // The target goes into the pattern as it stands: it is part of the pattern.
  // Compiling it is costly and the target does not change within a run, so
  // each thread keeps the last one.
  thread_local std::string cachedTarget;
  thread_local std::optional<std::regex> segment;
  if (!segment || cachedTarget != target) {
    segment.emplace(".*/([^/]*)" + target + "/", std::regex::icase);
    cachedTarget = target;
  }
  std::string local = std::regex_replace(name, *segment, "", std::regex_constants::format_first_only);
  local = removeAllIgnoringCase(local, "_osx_/");
  if (leavesFolder(local)) return "";
  return local;
}

std::optional<fs::path> findLocalFileFromRemoteName(const std::string& name) {
  std::string local = mapRemote2LocalFileName(name);
  if (local.empty()) return std::nullopt;
  std::error_code ec;
  if (!App().workPath.empty()) {
    fs::path staged = App().workPath.string() + "/" + local;
    if (fs::exists(staged, ec)) return staged;
  }
  fs::path installed = getAppPath() + "/" + local;
  if (fs::exists(installed, ec)) return installed;
  return std::nullopt;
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

std::string getBuildFromLocalFile() {
  const fs::path& file = App().fileLocalBuild;
  std::error_code ec;
  if (file.empty() || !fs::exists(file, ec)) return "";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "";
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return "";
  return content.str();
}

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

