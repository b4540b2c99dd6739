#include "updater/CheckFilesWorker.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "config/AppState.h"
#include "platform/Errors.h"
#include "platform/Log.h"
#include "platform/Xml.h"
#include "text/TextUtils.h"
#include "util/UpdatesFolder.h"
#include "util/AppUtils.h"
#include "util/MiscUtils.h"

namespace fs = std::filesystem;

namespace {

const std::string& require(const Dict& entry, const std::string& key) {
  auto it = entry.find(key);
  if (it == entry.end()) throw plat::KeyNotFoundException(key);
  return it->second;
}

// The number at the start of the text, truncated toward zero; 0 when the text
// does not begin with one. A file has no negative size, so those count 0.
// Digits, a fraction and an exponent are read as they stand, whatever the
// user's locale, and the whole part is taken exactly: no floating point.
int64_t parseSize(const std::string& text) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  auto digitAt = [&](size_t at) { return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); };
  // The mantissa's digits, the point left out, and where the point stood.
  std::string digits;
  for (; digitAt(i); ++i) digits += text[i];
  int64_t point = static_cast<int64_t>(digits.size());
  bool any = !digits.empty();
  if (i < text.size() && text[i] == '.') {
    for (++i; digitAt(i); ++i) digits += text[i], any = true;
  }
  if (!any || negative) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t at = i + 1;
    bool down = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) down = text[at++] == '-';
    int64_t exponent = 0;
    for (; digitAt(at); ++at) exponent = std::min<int64_t>(exponent * 10 + (text[at] - '0'), 1000000);
    point += down ? -exponent : exponent;
  }
  // The whole part: the digits before the point, zeros past the mantissa's end.
  const size_t first = digits.find_first_not_of('0');
  if (point <= 0 || first == std::string::npos || static_cast<int64_t>(first) >= point) return 0;
  if (point - static_cast<int64_t>(first) > 19) return kMax;
  int64_t value = 0;
  for (int64_t k = static_cast<int64_t>(first); k < point; ++k) {
    const int d = k < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(k)] - '0' : 0;
    if (value > (kMax - d) / 10) return kMax;
    value = value * 10 + d;
  }
  // Sizes this close to the top count as the top, as they always have.
  return value >= 9200000000000000000 ? kMax : value;
}

// The place beside the launcher of an entry that is compared at all; none for
// one passed over. An entry without a name or a place (an "obsolete" one), or
// on the skip list, is passed over in silence; one that names no file, that
// the updates folder keeps out, or that lies in the launcher's own bundle is
// logged, when say is set.
std::optional<std::string> comparedPlace(const std::string& name, bool say) {
  if (name.empty() || MiscUtils::leafNameIn(name, CheckFilesWorker::skipList())) return std::nullopt;
  const std::string local = AppUtils::mapRemote2LocalFileName(name);
  const char* why = nullptr;
  if (!local.empty()) {
    why = keptOutBecause(local);
  } else if (MiscUtils::leafName(name) == "..") {
    // A last part ".." leads out of the folder, so it maps to no place; it
    // names no file all the same.
    why = keptOutBecause(name);
  } else {
    return std::nullopt;
  }
  if (why) {
    if (say) plat::log(why + name);
    return std::nullopt;
  }
  return local;
}

// Whether the installed item of an archive stands beside the launcher. An
// archive is never installed as a file: once its item is in place, the
// digest local.xml recorded for the archive stands for it.
bool archiveItemInPlace(const std::string& local) {
  const std::string item = MiscUtils::archiveItem(local);
  if (item.empty() || item.back() == '/') return false;
  std::error_code ec;
  return fs::exists(fs::symlink_status(AppUtils::getAppPath() + "/" + item, ec));
}

// local.xml, read once per check: the first entry of each name, letter case
// ignored, as the per-name lookup would find it. Only the entry's hash is kept
// (none when it has none), so that a long list stays small in memory.
class LocalList {
 public:
  // The entry's hash, or null when no entry has that name; valid as long as
  // the list.
  const std::optional<std::string>* find(const std::string& name) {
    if (!loaded_) load();
    auto it = entries_.find(lowerAscii(name));
    return it == entries_.end() ? nullptr : &it->second;
  }

 private:
  void load() {
    loaded_ = true;
    const fs::path& file = App().fileLocalList;
    std::error_code ec;
    if (file.empty() || !fs::exists(file, ec)) return;
    plat::XmlDocument doc;
    if (!doc.LoadXmlFile(file)) return;
    plat::XmlNode files = doc.Root().FindChild("files");
    entries_.reserve(static_cast<size_t>(files.NumChildren()));
    for (plat::XmlNode child : files.ChildElements()) {
      Dict entry = MiscUtils::xmlToDictionary(child);
      auto name = entry.find("name");
      if (name == entry.end()) {
        plat::log(child.Tag());
      } else {
        auto hash = entry.find("hash");
        entries_.emplace(lowerAscii(name->second),
                         hash == entry.end() ? std::nullopt : std::optional<std::string>(std::move(hash->second)));
      }
      plat::yieldPoint();
    }
  }

  bool loaded_ = false;
  std::unordered_map<std::string, std::optional<std::string>> entries_;
};

}  // namespace

const std::vector<std::string>& CheckFilesWorker::skipList() {
  static const std::vector<std::string> names{".DS_Store", "Quorvit.zip"};
  return names;
}

size_t CheckFilesWorker::downloadListSize() const {
  std::lock_guard<std::mutex> lock(listMutex_);
  return downloadList_.size();
}

std::vector<FileInfo> CheckFilesWorker::takeDownloadList() {
  std::vector<FileInfo> list;
  std::lock_guard<std::mutex> lock(listMutex_);
  list.swap(downloadList_);
  return list;
}

void CheckFilesWorker::collect(FileInfo info) {
  uint64_t size = static_cast<uint64_t>(info.remoteFileSize);
  uint64_t sum = totDownloadSize_.load();
  totDownloadSize_.store(sum > std::numeric_limits<uint64_t>::max() - size ? std::numeric_limits<uint64_t>::max()
                                                                            : sum + size);
  std::lock_guard<std::mutex> lock(listMutex_);
  downloadList_.push_back(std::move(info));
}

void CheckFilesWorker::CheckFiles() {
  plat::XmlDocument doc;
  doc.LoadXmlFile(App().fileRemoteList);
  plat::XmlNode files = doc.Root().FindChild("files");
  if (!files) return;
  listFound_.store(true);

  const int64_t count = files.NumChildren();
  totEntries_.store(count);
  progress_.store(1);
  LocalList localList;
  for (plat::XmlNode child : files.ChildElements()) {
    percentage_.store(static_cast<int64_t>(static_cast<double>(progress_.load()) * 100.0 / static_cast<double>(count)));
    Dict entry = MiscUtils::xmlToDictionary(child);
    const std::string& name = require(entry, "name");
    const std::string& hash = require(entry, "hash");
    int64_t size = parseSize(require(entry, "size"));

    if (const std::optional<std::string> place = comparedPlace(name, /*say=*/true)) {
      std::string localHash;
      std::optional<fs::path> local = AppUtils::findLocalFileFromRemoteName(name);
      std::error_code ec;
      // A folder in a file's place cannot be digested: local.xml speaks for
      // it as before. A file that is gone has no digest, and comes back.
      const bool folder = local && fs::is_directory(*local, ec);
      if (local && !folder) {
        localHash = MiscUtils::md5File(*local);
      } else if (folder || archiveItemInPlace(*place)) {
        if (const std::optional<std::string>* listed = localList.find(name)) {
          if (!*listed) throw plat::KeyNotFoundException("hash");
          localHash = **listed;
        }
      }
      if (!equalsIgnoringCase(localHash, hash)) collect(FileInfo{name, size, "", hash});
      progress_.fetch_add(1);
    }
    plat::yieldPoint();
  }
  progress_.fetch_sub(1);
  collectInsideReplacedItems(files);
}

void CheckFilesWorker::collectInsideReplacedItems(const plat::XmlNode& files) {
  std::unordered_set<std::string> collected;
  std::unordered_set<std::string> items;  // normal local names of the items
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    for (const FileInfo& info : downloadList_) {
      collected.insert(lowerAscii(info.remoteFileName));
      const std::string& name = info.remoteFileName;
      if (name.size() <= 4 || !MiscUtils::isArchive(name)) continue;
      std::string local = MiscUtils::foldedPath(AppUtils::mapRemote2LocalFileName(name));
      if (local.size() > 4) items.insert(local.substr(0, local.size() - 4));
    }
  }
  if (items.empty()) return;
  // What lies in a nested archive's item lies in the outer item as well.
  for (plat::XmlNode child : files.ChildElements()) {
    Dict entry = MiscUtils::xmlToDictionary(child);
    const std::string& name = entry["name"];
    if (name.empty() || collected.count(lowerAscii(name))) continue;
    const std::optional<std::string> local = comparedPlace(name, /*say=*/false);
    if (!local || AppUtils::countFoldersAbove(MiscUtils::foldedPath(*local), items) == 0) continue;
    if (AppUtils::findStagedFile(*local)) continue;  // staged: goes in after the archive
    collected.insert(lowerAscii(name));
    collect(FileInfo{name, parseSize(entry["size"]), "", entry["hash"]});
    plat::yieldPoint();
  }
}
