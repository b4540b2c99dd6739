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
#include "updater/RunOutcome.h"

class MoveFilesWorker final : public plat::Thread {
 public:
  // What the worker cannot install goes into the run's outcome.
  explicit MoveFilesWorker(RunOutcome& outcome) : outcome_(outcome) {}
  ~MoveFilesWorker() override { Stop(); }

  // Leaf names never installed, letter case ignored.
  static const std::vector<std::string>& skipList();

  int64_t progress() const { return progress_.load(); }
  int64_t total() const { return total_.load(); }
  std::string statusText() const;
  std::string progresText() const;
  std::vector<std::string> validFiles() const;

  // Appends the native paths of all files below folder, depth first.
  static void ListFiles(const std::filesystem::path& folder, std::vector<std::string>& list);
  // Fills validFiles from the updates folder, leaving out what the check
  // keeps out (the folder's own names among them) and skip-listed leaf names.
  void CollectFilesToBeMoved();
  // Unpacks a staged archive and puts its item in place; true when the
  // item is installed and the archive deleted. The caller has made sure no
  // link carries the item out of the launcher folder.
  bool processZipFile(const std::filesystem::path& archive);

 protected:
  // The install run.
  void Run() override;

 private:
  // The steps of the install run, in order.

  // The items the staged archives unpack to, as staged paths.
  static std::set<std::string> archiveItems(const std::vector<std::string>& staged);
  struct Staged {
    size_t heldBy;     // how many staged items hold it
    std::string path;
  };
  // Files go in order of how many staged items hold them, the order of
  // listing kept otherwise: one staged inside the item of a staged archive
  // goes into the item once the archive has put it in place.
  std::vector<Staged> installOrder(std::vector<std::string> staged, const std::set<std::string>& items) const;
  // The staged paths of the list's files, letter case folded; only needed
  // when archives are staged.
  std::set<std::string> listedPaths() const;
  // Records, before the first move, that an install is under way: its mode
  // and the items its archives replace.
  void recordInstall(const std::set<std::string>& items);
  // Installs one staged file, or drops or leaves it out.
  void installStaged(const Staged& staged, const std::set<std::string>& listed);
  void installPlainFile(const std::string& staged, const std::string& destination);
  void installArchive(const std::string& staged, const std::string& leaf);
  void publish(std::string& field, std::string value);

  RunOutcome& outcome_;

  std::atomic<int64_t> progress_{0};
  std::atomic<int64_t> total_{0};
  mutable std::mutex mutex_;
  std::string statusText_;
  std::string progresText_;
  std::vector<std::string> validFiles_;
};
