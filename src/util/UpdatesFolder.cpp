#include "util/UpdatesFolder.h"

#include <filesystem>

#include "text/TextUtils.h"
#include "util/AppUtils.h"
#include "util/MiscUtils.h"

namespace fs = std::filesystem;

namespace {

// The first part of a name already normalised ("." and doubled "/" gone).
std::string topOf(const fs::path& normal) { return normal.empty() ? std::string() : normal.begin()->string(); }

// The predicates below, on a name normalised once by their caller.
bool ownTop(const fs::path& normal) {
  std::string top = lowerAscii(topOf(normal));
  if (top.empty()) return false;
  if (top == lowerAscii(kUnpackFolder) || top == lowerAscii(kDownloadFile)) return true;
  const std::string temp = MiscUtils::kAtomicTempSuffix;
  if (endsWithIgnoringCase(top, temp)) top.resize(top.size() - temp.size());
  for (const char* own : {kRemoteList, kLocalList, kLocalBuild, kInstallRecordFile, kJavaImage}) {
    if (top == own) return true;
  }
  return false;
}

bool intoUpdatesFolder(const fs::path& normal) { return equalsIgnoringCase(topOf(normal), kUpdatesFolder); }

bool overUpdatesFolder(const fs::path& normal) {
  const std::string name = normal.string();
  return equalsIgnoringCase(MiscUtils::archiveItem(name), kUpdatesFolder);
}

}  // namespace

bool installsIntoUpdatesFolder(const std::string& local) {
  return intoUpdatesFolder(fs::path(local).lexically_normal());
}

bool unpacksOverUpdatesFolder(const std::string& local) {
  return overUpdatesFolder(fs::path(local).lexically_normal());
}

bool namesNoFile(const std::string& name) {
  if (!name.empty() && name.back() == '/') return true;
  const std::string leaf = MiscUtils::leafName(name);
  return leaf == "." || leaf == "..";
}

bool archiveItemNamesNoFile(const std::string& name) {
  if (!MiscUtils::isArchive(name)) return false;
  const std::string item = MiscUtils::archiveItem(name);
  return item.empty() || namesNoFile(item);
}

const char* keptOutBecause(const std::string& local) {
  if (namesNoFile(local)) return "Passed over, the entry names no file: ";
  if (archiveItemNamesNoFile(local)) return "Passed over, the archive's item names no file: ";
  // Once per name: the check asks this of every entry of the list.
  const fs::path normal = fs::path(local).lexically_normal();
  if (ownTop(normal) || intoUpdatesFolder(normal)) return "Passed over, the updates folder keeps this name for itself: ";
  if (overUpdatesFolder(normal)) return "Passed over, the archive would unpack over the updates folder: ";
  // The running launcher is never changed under itself: on macOS a changed
  // bundle no longer matches its signature.
  if (AppUtils::reachesOwnBundle(normal)) return "Passed over, the launcher's own bundle: ";
  return nullptr;
}
