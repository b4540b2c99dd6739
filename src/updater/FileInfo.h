#pragma once
// One file of the remote list that has to be downloaded.
#include <cstdint>
#include <string>

struct FileInfo {
  // The entry's name exactly as the remote list gives it.
  std::string remoteFileName;
  // The entry's byte count from the list (never negative).
  int64_t remoteFileSize = 0;
  // Native path of the download target in the updates folder; set by the
  // download step before the downloads start.
  std::string destFileName;
  // The list's MD5 digest: a download is installed only when it matches.
  std::string hash;
};
