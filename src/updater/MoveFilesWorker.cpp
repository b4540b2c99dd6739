// Placeholder: a minimal install run so the update window can run end to end.
#include "updater/MoveFilesWorker.h"

#include <strings.h>

#include "config/AppState.h"
#include "platform/Dialogs.h"
#include "platform/Application.h"
#include "text/LocalizedStrings.h"
#include "util/MiscUtils.h"
#include "util/ShellUtils.h"

namespace fs = std::filesystem;

namespace {
std::string withoutUpdates(std::string p) {
  auto at = p.find("_updates/");
  if (at != std::string::npos) p.erase(at, 9);
  return p;
}
}  // namespace

const std::vector<std::string>& MoveFilesWorker::skipList() {
  static const std::vector<std::string> names{"remote.xml", "local.xml",  "build.txt",
                                              "SorvelStart.app.zip", ".DS_Store", "Quorvit.zip"};
  return names;
}

std::string MoveFilesWorker::statusText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statusText_;
}

std::string MoveFilesWorker::progresText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progresText_;
}

std::vector<std::string> MoveFilesWorker::validFiles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return validFiles_;
}

void MoveFilesWorker::setTexts(const std::string& status, const std::string& counter) {
  std::lock_guard<std::mutex> lock(mutex_);
  statusText_ = status;
  progresText_ = counter;
}

void MoveFilesWorker::ListFiles(const fs::path& folder, std::vector<std::string>& list) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.is_directory()) {
      ListFiles(e.path(), list);
    } else {
      list.push_back(e.path().string());
    }
  }
}

void MoveFilesWorker::CollectFilesToBeMoved() {
  std::vector<std::string> all;
  ListFiles(App().workPath, all);
  for (const auto& p : all) {
    std::string leaf = fs::path(p).filename().string();
    bool skip = false;
    for (const auto& s : skipList()) skip = skip || strcasecmp(s.c_str(), leaf.c_str()) == 0;
    if (!skip) {
      std::lock_guard<std::mutex> lock(mutex_);
      validFiles_.push_back(p);
    }
  }
}

void MoveFilesWorker::installPlainFile(const std::string& staged, const std::string& destination) {
  MiscUtils::CreateFilePath(destination);
  fs::rename(staged, destination);
}

bool MoveFilesWorker::processZipFile(const fs::path& archive) {
  std::string item = archive.string().substr(0, archive.string().size() - 4);
  std::string target = withoutUpdates(item);
  if (!ShellUtils::unzip(archive.string()) || !ShellUtils::executable(item)) return false;
  std::error_code ec;
  if (fs::exists(target, ec) && !ShellUtils::rmdir(target)) return false;
  MiscUtils::CreateFilePath(target);
  if (!ShellUtils::move(item, target)) return false;
  fs::remove(archive);
  return true;
}

void MoveFilesWorker::Run() {
  CollectFilesToBeMoved();
  std::vector<std::string> files = validFiles();
  total_ = static_cast<int64_t>(files.size());
  if (files.empty()) return;
  progress_ = 1;
  for (const auto& staged : files) {
    std::error_code ec;
    if (fs::exists(staged, ec)) {
      std::string dest = withoutUpdates(staged);
      std::string leaf = fs::path(dest).filename().string();
      std::string counter = fillPlaceholder(fillPlaceholder(LocalizedStrings::kCountFilesWorking(""), "{count}",
                                                            std::to_string(progress_.load())),
                                            "{total}", std::to_string(total_.load()));
      bool zip = dest.size() >= 4 && strcasecmp(dest.c_str() + dest.size() - 4, ".zip") == 0;
      if (!zip) {
        setTexts(fillPlaceholder(LocalizedStrings::kProcessFile(""), "{name}", leaf), counter);
        installPlainFile(staged, dest);
      } else {
        setTexts(fillPlaceholder(LocalizedStrings::kUnzipping(""), "{name}", leaf), counter);
        if (!processZipFile(staged)) {
          plat::msgBox(fillPlaceholder(LocalizedStrings::kErrorProcessingFile(""), "{name}", leaf));
          plat::quit();
        }
      }
    }
    progress_ += 1;
    plat::yieldPoint();
  }
  progress_ -= 1;
}
