#include "updater/HTTPDownloader.h"

#include "config/AppConfig.h"
#include "platform/Application.h"
#include "text/LocalizedStrings.h"
#include "text/TextUtils.h"

namespace {

// Percent-encodes only what cannot stand in a URL as it is (blanks, control
// and non-ASCII bytes, and the characters that would end the path), so that a
// folder name with a blank still makes a valid request.
std::string escapeUnsafe(const std::string& path) {
  return plat::percentEncode(path, [](unsigned char ch) {
    static const std::string kUnsafe = "\"<>\\^`{|}#?";
    return ch <= 0x20 || ch >= 0x7f || kUnsafe.find(static_cast<char>(ch)) != std::string::npos;
  });
}

}  // namespace

HTTPDownloader::HTTPDownloader() {
  http_.onProgress = [this](int64_t received, int64_t total) {
    if (ReceiveProgress) ReceiveProgress(received, total);
  };
  http_.onComplete = [this](int status) {
    if (DownloadComplete) DownloadComplete(status, file_);
  };
  http_.onError = [this](int code) {
    if (Error) Error(code);
  };
}

std::string HTTPDownloader::downloadAddress(const std::string& host, const FileInfo& info) {
  std::string name = std::filesystem::path(info.destFileName).filename().string();
  std::string path = info.remoteFileName;
  // The name comes out of the path's last part, never from a folder that
  // holds it as well ("Tool.app/Contents/MacOS/Tool").
  const size_t slash = path.rfind('/');
  const size_t last = slash == std::string::npos ? 0 : slash + 1;
  size_t at = std::string::npos;
  if (!name.empty()) at = equalsIgnoringCase(path.substr(last), name) ? last : findIgnoringCase(path, name);
  if (at != std::string::npos) path.erase(at, name.size());
  return host + "/" + escapeUnsafe(path) + plat::urlEncode(name);
}

void HTTPDownloader::Download(const FileInfo& info, const std::filesystem::path& into) {
  file_ = into;
  std::string address = downloadAddress(configValue("net", "wwwhost"), info);
  if (retry > 0) plat::Application::SleepCurrentThread(1000);
  http_.Get(address, file_);
}
