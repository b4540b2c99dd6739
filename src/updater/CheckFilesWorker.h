#pragma once
// Compares every file entry of remote.xml with the installed copy by MD5
// digest and collects the files that differ. Runs on its own thread; the
// update window polls the counters and takes the list once IsRunning() is
// false.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "platform/Xml.h"
#include "updater/FileInfo.h"

class CheckFilesWorker final : public plat::Thread {
 public:
  CheckFilesWorker() = default;
  ~CheckFilesWorker() override { Stop(); }

  // Leaf names never compared, letter case ignored.
  static const std::vector<std::string>& skipList();

  // Number of file entries in the list.
  int64_t totEntries() const { return totEntries_.load(); }
  // Entries compared so far, plus one while the check runs.
  int64_t progress() const { return progress_.load(); }
  // 0..100.
  int64_t percentage() const { return percentage_.load(); }
  // Sum of the sizes of the collected files.
  uint64_t totDownloadSize() const { return totDownloadSize_.load(); }
  // Number of files collected so far.
  size_t downloadListSize() const;
  // True once the list was found to hold `files`: a real list, not a failed
  // answer.
  bool listFound() const { return listFound_.load(); }
  // The collected list, handed over whole; call once the thread has ended.
  std::vector<FileInfo> takeDownloadList();

  // The check; the thread's body. Expects a fresh worker.
  void CheckFiles();

 protected:
  void Run() override { CheckFiles(); }

 private:
  void collect(FileInfo info);
  // An archive replaces its whole installed item: the files of the list
  // inside the item of a collected archive are collected too, unless staged.
  void collectInsideReplacedItems(const plat::XmlNode& files);

  std::atomic<int64_t> totEntries_{0};
  std::atomic<int64_t> progress_{0};
  std::atomic<int64_t> percentage_{0};
  std::atomic<uint64_t> totDownloadSize_{0};
  std::atomic<bool> listFound_{false};
  mutable std::mutex listMutex_;
  std::vector<FileInfo> downloadList_;
};
