#pragma once
// Installs what the downloads staged in the updates folder: each file goes to
// the same relative place beside the launcher's bundle; a ".zip" archive is
// unpacked and its item replaces the installed one. Runs on its own thread;
// the update window polls the texts and counters.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Thread.h"

class MoveFilesWorker : public plat::Thread {
 public:
  // Leaf names never installed, letter case ignored.
  static const std::vector<std::string>& skipList();

  int64_t progress() const { return progress_.load(); }
  int64_t total() const { return total_.load(); }
  std::string statusText() const;
  std::string progresText() const;
  std::vector<std::string> validFiles() const;
  // True once a file of the list that was staged could not be installed (it
  // vanished, or a link on its way leads out of the launcher folder): the run
  // must not be recorded.
  bool lostFiles() const { return lostFiles_.load(); }

  // Appends the native paths of all files below folder, depth first.
  static void ListFiles(const std::filesystem::path& folder, std::vector<std::string>& list);
  // Fills validFiles from the updates folder, leaving out skip-listed names.
  void CollectFilesToBeMoved();
  // Unpacks a staged archive and puts its item in place; true when the
  // item is installed and the archive deleted.
  bool processZipFile(const std::filesystem::path& archive);

 protected:
  // The install run.
  void Run() override;

 private:
  void publish(std::string& field, std::string value);
  void installPlainFile(const std::string& staged, const std::string& destination);
  // Records, before the first move, that an install is under way: its mode
  // and the items its archives replace.
  void recordInstall(const std::set<std::string>& unpackedItems);

  std::atomic<int64_t> progress_{0};
  std::atomic<int64_t> total_{0};
  std::atomic<bool> lostFiles_{false};
  mutable std::mutex mutex_;
  std::string statusText_;
  std::string progresText_;
  std::vector<std::string> validFiles_;
};
