// Temporary stand-ins for the list lookups until their real versions land.
#include <regex>

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "util/AppUtils.h"

namespace fs = std::filesystem;

namespace AppUtils {
namespace {
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

std::string mapRemote2LocalFileName(const std::string& name) {
  std::string target = configValue("env", "target");
  if (lower(name).find("obsolete") != std::string::npos) return "";
  // Compiled once per target and thread.
  thread_local std::string compiledFor;
  thread_local std::regex head;
  if (compiledFor != target || compiledFor.empty()) {
    head = std::regex(".*/([^/]*)" + target + "/", std::regex::icase);
    compiledFor = target;
  }
  static const std::regex osx("_osx_/", std::regex::icase);
  std::string local = std::regex_replace(name, head, "", std::regex_constants::format_first_only);
  return std::regex_replace(local, osx, "");
}

std::optional<fs::path> findLocalFileFromRemoteName(const std::string& name) {
  std::string local = mapRemote2LocalFileName(name);
  std::error_code ec;
  for (const std::string& base : {App().workPath.string(), getAppPath()}) {
    fs::path candidate = base + "/" + local;
    if (fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  return std::nullopt;
}

std::optional<Dict> getFileInfoFromLocalList(const std::string& name) {
  std::error_code ec;
  if (App().fileLocalList.empty() || !fs::exists(App().fileLocalList, ec)) return std::nullopt;
  plat::XmlDocument doc;
  if (!doc.LoadXmlFile(App().fileLocalList)) return std::nullopt;
  plat::XmlNode files = doc.Root().FindChild("files");
  if (!files) return std::nullopt;
  for (int i = 0; i <= files.NumChildren() - 1; ++i) {
    plat::XmlNode child = files.GetChild(i);
    Dict entry = MiscUtils::xmlToDictionary(child);
    auto it = entry.find("name");
    if (it == entry.end()) {
      plat::log(child.Tag());
    } else if (lower(it->second) == lower(name)) {
      return entry;
    }
    plat::yieldPoint();
  }
  return std::nullopt;
}

}  // namespace AppUtils
