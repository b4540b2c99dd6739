// Placeholder: a minimal check so the update window can run end to end.
#include "updater/CheckFilesWorker.h"

#include <strings.h>

#include <cstdlib>

#include "config/AppState.h"
#include "platform/Errors.h"
#include "platform/Xml.h"
#include "util/AppUtils.h"
#include "util/MiscUtils.h"

namespace {
std::string need(const Dict& d, const std::string& key) {
  auto it = d.find(key);
  if (it == d.end()) throw plat::KeyNotFoundException(key);
  return it->second;
}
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
  std::lock_guard<std::mutex> lock(listMutex_);
  return std::move(downloadList_);
}

void CheckFilesWorker::collect(FileInfo info) {
  std::lock_guard<std::mutex> lock(listMutex_);
  totDownloadSize_ += static_cast<uint64_t>(info.remoteFileSize);
  downloadList_.push_back(std::move(info));
}

void CheckFilesWorker::CheckFiles() {
  plat::XmlDocument doc;
  doc.LoadXmlFile(App().fileRemoteList);
  plat::XmlNode files = doc.Root().FindChild("files");
  if (!files) return;
  int64_t n = files.NumChildren();
  totEntries_ = n;
  progress_ = 1;
  for (int64_t i = 0; i < n; ++i) {
    percentage_ = static_cast<int64_t>(progress_ * 100.0 / n);
    Dict d = MiscUtils::xmlToDictionary(files.GetChild(static_cast<int>(i)));
    std::string name = need(d, "name");
    std::string hash = need(d, "hash");
    int64_t size = std::atoll(need(d, "size").c_str());
    std::string leaf = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    bool skip = name.empty() || AppUtils::mapRemote2LocalFileName(name).empty();
    for (const auto& s : skipList()) skip = skip || strcasecmp(s.c_str(), leaf.c_str()) == 0;
    if (!skip) {
      std::string local;
      if (auto f = AppUtils::findLocalFileFromRemoteName(name); f && std::filesystem::is_regular_file(*f)) {
        local = MiscUtils::md5File(*f);
      } else if (auto e = AppUtils::getFileInfoFromLocalList(name)) {
        local = need(*e, "hash");
      }
      if (strcasecmp(local.c_str(), hash.c_str()) != 0) collect({name, size < 0 ? 0 : size, "", hash});
      progress_ += 1;
    }
    plat::yieldPoint();
  }
  progress_ -= 1;
}
