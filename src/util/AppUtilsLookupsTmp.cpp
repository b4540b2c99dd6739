// Temporary stand-ins for the installed-file and build lookups, so that the
// update run can be exercised before the real ones land.
#include <strings.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "platform/Xml.h"
#include "util/AppUtils.h"

namespace fs = std::filesystem;

namespace AppUtils {

std::string mapRemote2LocalFileName(const std::string& name) {
  std::string target = configValue("env", "target");
  std::string lower = name;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("obsolete") != std::string::npos) return "";
  std::string out = std::regex_replace(name, std::regex(".*/([^/]*)" + target + "/", std::regex::icase), "",
                                       std::regex_constants::format_first_only);
  for (size_t at; (at = out.find("_osx_/")) != std::string::npos;) out.erase(at, 6);
  // Nothing may land outside the launcher folder.
  if (out.empty() || out.front() == '/' || ("/" + out + "/").find("/../") != std::string::npos) return "";
  return out;
}

std::optional<fs::path> findLocalFileFromRemoteName(const std::string& name) {
  std::string local = mapRemote2LocalFileName(name);
  if (local.empty()) return std::nullopt;
  std::error_code ec;
  for (const std::string& base : {App().workPath.string(), getAppPath()}) {
    fs::path p = base + "/" + local;
    if (fs::exists(p, ec)) return p;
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
  for (int i = 0; i < files.NumChildren(); ++i) {
    Dict d = MiscUtils::xmlToDictionary(files.GetChild(i));
    auto it = d.find("name");
    if (it != d.end() && strcasecmp(it->second.c_str(), name.c_str()) == 0) return d;
  }
  return std::nullopt;
}

std::string getBuildFromLocalFile() {
  std::ifstream in(App().fileLocalBuild, std::ios::binary);
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string getBuildFromRemoteFile() {
  plat::XmlDocument doc;
  doc.LoadXmlFile(App().fileRemoteList);
  plat::XmlNode build = doc.Root().FindChild("build");
  return build ? build.Content() : "";
}

}  // namespace AppUtils
