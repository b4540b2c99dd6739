#include "util/AppUtils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>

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

// A file's whole text; "" when it cannot be read.
std::string wholeText(const fs::path& file) {
  std::error_code ec;
  if (file.empty() || !fs::exists(file, ec)) return "";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "";
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return "";
  return content.str();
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

bool isReservedStagedName(const std::string& local) {
  fs::path normal = fs::path(local).lexically_normal();
  if (normal.empty()) return false;
  const std::string first = lower(normal.begin()->string());
  if (first == lower(kUnpackFolder)) return true;
  // The record and the temporary file it is written through.
  const std::string record = lower(kInstallRecord);
  return std::next(normal.begin()) == normal.end() &&
         (first == record || first == record + MiscUtils::kAtomicTempSuffix);
}

namespace {

fs::path installRecordFile() { return getAppPath() + "/_updates/" + kInstallRecord; }

}  // namespace

std::optional<InstallRecord> readInstallRecord() {
  const fs::path file = installRecordFile();
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
  // Only the launcher writes it, whole: anything else there still says that
  // an install was under way, just not what it was replacing.
  InstallRecord record;
  plat::XmlDocument doc;
  if (!fs::is_regular_file(fs::symlink_status(file, ec)) || !doc.LoadXmlFile(file)) return record;
  for (plat::XmlNode child : doc.Root().ChildElements()) {
    if (child.Tag() == "mode") record.mode = child.Content();
    if (child.Tag() == "build") record.build = child.Content();
    if (child.Tag() == "item") record.items.push_back(child.Content());
  }
  return record;
}

bool writeInstallRecord(const InstallRecord& record) {
  plat::XmlDocument doc;
  plat::XmlNode root = doc.Root();
  root.SetTag("install");
  root.NewChild("mode", record.mode);
  root.NewChild("build", record.build);
  for (const std::string& item : record.items) root.NewChild("item", item);
  return MiscUtils::writeFileAtomically(installRecordFile(), doc.GetXml());
}

void removeInstallRecord() {
  std::error_code ec;
  fs::remove(installRecordFile(), ec);
}

std::string restoreBackups() {
  std::optional<InstallRecord> record = readInstallRecord();
  if (!record) return "";
  const std::string app = getAppPath();
  // Stopped between recording the build and removing the record.
  if (!record->build.empty() && record->build == wholeText(app + "/_updates/build.txt")) {
    removeInstallRecord();
    return "";
  }
  for (const std::string& item : record->items) {
    if (item.empty() || leavesFolder(item)) continue;
    const fs::path target = app + "/" + item;
    const fs::path backup = target.string() + ".bkp";
    std::error_code ec;
    // Whatever stands at the item's place stays, whatever it is.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    // Under the install's own rules: the backup is no link, and no link on
    // the way carries it out of the launcher folder.
    const fs::file_status kept = fs::symlink_status(backup, ec);
    if (!fs::exists(kept) || fs::is_symlink(kept)) continue;
    if (!MiscUtils::liesInside(backup.parent_path(), app)) continue;
    fs::rename(backup, target, ec);
    if (ec) plat::log("Errore move: " + target.string());
  }
  return record->mode == "install" ? "install" : "update";
}

std::string getBuildFromLocalFile() { return wholeText(App().fileLocalBuild); }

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

