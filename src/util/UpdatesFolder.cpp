#include "util/UpdatesFolder.h"

#include <filesystem>

#include "text/TextUtils.h"
#include "util/AppUtils.h"
#include "util/MiscUtils.h"

namespace fs = std::filesystem;

namespace {

// The first part of a relative name once "." and doubled "/" are gone.
std::string topOf(const std::string& relative) {
  const fs::path normal = fs::path(relative).lexically_normal();
  return normal.empty() ? std::string() : normal.begin()->string();
}

}  // namespace

bool isOwnName(const std::string& relative) {
  std::string top = lowerAscii(topOf(relative));
  if (top.empty()) return false;
  if (top == lowerAscii(kUnpackFolder) || top == lowerAscii(kDownloadFile)) return true;
  const std::string temp = MiscUtils::kAtomicTempSuffix;
  if (endsWithIgnoringCase(top, temp)) top.resize(top.size() - temp.size());
  for (const char* own : {kRemoteList, kLocalList, kLocalBuild, kInstallRecordFile, kJavaImage}) {
    if (top == own) return true;
  }
  return false;
}

bool installsIntoUpdatesFolder(const std::string& local) { return equalsIgnoringCase(topOf(local), kUpdatesFolder); }

bool unpacksOverUpdatesFolder(const std::string& local) {
  const std::string normal = fs::path(local).lexically_normal().string();
  return MiscUtils::isArchive(normal) && equalsIgnoringCase(normal.substr(0, normal.size() - 4), kUpdatesFolder);
}

bool namesNoFile(const std::string& name) {
  if (!name.empty() && name.back() == '/') return true;
  const std::string leaf = MiscUtils::leafName(name);
  return leaf == "." || leaf == "..";
}

bool archiveItemNamesNoFile(const std::string& name) {
  if (!MiscUtils::isArchive(name)) return false;
  const std::string item = name.substr(0, name.size() - 4);
  return item.empty() || namesNoFile(item);
}

const char* keptOutBecause(const std::string& local) {
  if (namesNoFile(local)) return "Passed over, the entry names no file: ";
  if (archiveItemNamesNoFile(local)) return "Passed over, the archive's item names no file: ";
  if (isOwnName(local) || installsIntoUpdatesFolder(local)) {
    return "Passed over, the updates folder keeps this name for itself: ";
  }
  if (unpacksOverUpdatesFolder(local)) return "Passed over, the archive would unpack over the updates folder: ";
  // The running launcher is never changed under itself: on macOS a changed
  // bundle no longer matches its signature.
  if (AppUtils::reachesOwnBundle(local)) return "Passed over, the launcher's own bundle: ";
  return nullptr;
}
