#pragma once
// The update window's HTTP client: one download into a file at a time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Http.h"
#include "updater/FileInfo.h"

class HTTPDownloader {
 public:
  // Failed answers received so far for the current file.
  int64_t retry = 0;

  // Events, delivered on the main thread.
  std::function<void(int64_t received, int64_t total)> ReceiveProgress;
  std::function<void(int64_t status, const std::filesystem::path& file)> DownloadComplete;
  std::function<void(int64_t code)> Error;

  HTTPDownloader();

  // Starts the GET of the record's file into the file `into`; after a failed
  // answer it first pauses the calling thread for a second.
  void Download(const FileInfo& info, const std::filesystem::path& into);
  // The address of a record's file on a server whose base address is host.
  static std::string downloadAddress(const std::string& host, const FileInfo& info);
  // MD5 of the body of the last finished request.
  std::string bodyMd5() const { return http_.bodyMd5(); }

 private:
  plat::HttpDownload http_;
  std::filesystem::path file_;
};
