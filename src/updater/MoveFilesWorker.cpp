#include "updater/MoveFilesWorker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "config/AppState.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Flush.h"
#include "platform/Log.h"
#include "text/LocalizedStrings.h"
#include "text/TextUtils.h"
#include "updater/InstallRecord.h"
#include "util/AppUtils.h"
#include "util/MiscUtils.h"
#include "util/ShellUtils.h"
#include "util/UpdatesFolder.h"

namespace fs = std::filesystem;

namespace {

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The updates folder's path without a trailing slash, as listed paths begin.
std::string updatesBase() {
  std::string base = App().workPath.string();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

fs::path unpackFolder() { return fs::path(updatesBase()) / kUnpackFolder; }

// The place beside the launcher's bundle that corresponds to a path below the
// updates folder: the same relative path below the folder that holds it.
std::string installPath(const std::string& staged) {
  const std::string base = updatesBase();
  if (staged.size() <= base.size() + 1 || staged.compare(0, base.size(), base) != 0 || staged[base.size()] != '/') {
    throw plat::IOException("IOException: " + staged + " is not below " + base);
  }
  return fs::path(base).parent_path().string() + staged.substr(base.size());
}

// Puts the installed item back from its backup after a failed install.
void restore(const std::string& backup, const std::string& target) {
  if (exists(target)) ShellUtils::rmdir(target);
  if (!ShellUtils::move(backup, target)) plat::log("Errore move: " + target);
}

// Whether the links of an unpacked item keep to it: the item is no link
// itself, and a link inside it leads only within it.
bool linksKeptInside(const fs::path& item) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(item, ec);
  if (fs::is_symlink(status)) return false;
  if (!fs::is_directory(status)) return true;
  for (auto it = fs::recursive_directory_iterator(item, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec) && !MiscUtils::linkStaysInside(it->path(), item)) return false;
  }
  return !ec;
}

// Hands every file below item to the disk (links are not followed): unzip
// leaves what it wrote to the system's write-back, which no later flush
// covers, and once the item is in place the build is recorded. A file the
// launcher may not open (a release may carry one its owner cannot read) is
// left as unzip wrote it, and said: refused for it, the release could never
// be installed. Any other failure to open a file fails the flush.
bool flushed(const fs::path& item) {
  std::error_code ec;
  auto flushOne = [](const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      plat::log("Not flushed, cannot be opened: " + file.string() + ": " + std::strerror(error));
      // Only the file's mode may keep it from the disk; a disk that fails
      // to open it may have failed to write it too.
      return error == EACCES || error == EPERM;
    }
    const bool ok = plat::flushFile(fd, plat::Flush::Plain);
    return ::close(fd) == 0 && ok;
  };
  const fs::file_status status = fs::symlink_status(item, ec);
  if (fs::is_regular_file(status)) return flushOne(item);
  // What is missing is the move's to report.
  if (!fs::is_directory(status)) return true;
  for (auto it = fs::recursive_directory_iterator(item, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec) && !flushOne(it->path())) return false;
    plat::yieldPoint();
  }
  return !ec;
}

// Removes a folder with all it holds, whatever its folders' modes; links in
// it go, never what they lead to.
void removeTree(const fs::path& folder) {
  MiscUtils::makeRemovable(folder);
  std::error_code ec;
  fs::remove_all(folder, ec);
}

[[noreturn]] void failMove(const std::string& from, const std::string& to, const std::error_code& ec) {
  throw plat::IOException("IOException: cannot move " + from + " to " + to + ": " + ec.message());
}

}  // namespace

const std::vector<std::string>& MoveFilesWorker::skipList() {
  // The updates folder's own names count at its top only (keptOutBecause):
  // deeper down, a release's "build.txt" is a file like any other.
  static const std::vector<std::string> names{"SorvelStart.app.zip", ".DS_Store", "Quorvit.zip"};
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

void MoveFilesWorker::ListFiles(const fs::path& folder, std::vector<std::string>& list) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  for (const fs::directory_entry& item : fs::directory_iterator(folder, ec)) {
    // A link is listed as it is, never followed: it could lead back up.
    if (item.is_directory(ec) && !item.is_symlink(ec)) {
      ListFiles(item.path(), list);
    } else {
      list.push_back(item.path().string());
    }
    plat::yieldPoint();
  }
}

void MoveFilesWorker::CollectFilesToBeMoved() {
  std::vector<std::string> listed;
  ListFiles(App().workPath, listed);
  const std::vector<std::string>& skip = skipList();
  const std::string base = updatesBase();
  for (const std::string& path : listed) {
    // The check's rule: what it would never download is no staged file,
    // whatever an earlier version or a cut-short run left there.
    const std::string relative = path.size() > base.size() + 1 ? path.substr(base.size() + 1) : std::string();
    if (!keptOutBecause(relative) && !MiscUtils::leafNameIn(path, skip)) {
      std::lock_guard<std::mutex> lock(mutex_);
      validFiles_.push_back(path);
    }
    plat::yieldPoint();
  }
}

void MoveFilesWorker::publish(std::string& field, std::string value) {
  std::lock_guard<std::mutex> lock(mutex_);
  field = std::move(value);
}

void MoveFilesWorker::installPlainFile(const std::string& staged, const std::string& destination) {
  // Its folder may be one of an installed item's that its owner may not
  // write, as a release may ship it.
  const MiscUtils::FolderOpenForWriting receiving(destination, AppUtils::getAppPath());
  std::error_code ec;
  if (!fs::exists(fs::path(destination).parent_path(), ec)) MiscUtils::CreateFilePath(destination);
  // An empty folder in the way goes; a file is replaced by the rename itself,
  // so the installed one stays until the new one takes its place.
  if (fs::is_directory(fs::symlink_status(destination, ec))) fs::remove(destination, ec);
  fs::rename(staged, destination, ec);
  if (ec == std::errc::cross_device_link) {
    // Another volume: a copy beside the destination, under a name of its
    // own, renamed over it. The mode is the staged file's: nothing may stand
    // at the destination yet.
    const auto mode = static_cast<unsigned>(fs::status(staged, ec).permissions() & fs::perms::mask);
    if (ec || !MiscUtils::copyFileIntoPlace(staged, destination, mode)) {
      throw plat::IOException("IOException: cannot copy " + staged + " to " + destination);
    }
    fs::remove(staged, ec);
  }
  if (ec) failMove(staged, destination, ec);
}

bool MoveFilesWorker::processZipFile(const fs::path& archive) {
  const std::string archivePath = archive.string();
  if (archivePath.size() < 4) return false;
  const std::string staged = archivePath.substr(0, archivePath.size() - 4);
  const std::string target = installPath(staged);
  const std::string backup = target + ".bkp";

  // Each archive is unpacked into an empty folder of its own: only its item
  // leaves it, and whatever else it held (a "__MACOSX" folder, a link beside
  // the item) goes with the folder, whatever the unpack's end.
  const fs::path folder = unpackFolder();
  const std::string item = (folder / fs::path(staged).filename()).string();
  removeTree(folder);
  std::error_code made;
  struct Cleanup {
    fs::path folder;
    ~Cleanup() { removeTree(folder); }
  } cleanup{folder};
  const bool unpacked = fs::create_directory(folder, made) && ShellUtils::unzip(archivePath, folder.string());
  // The checks and the flush walk every folder: those its owner could not
  // list or enter, as shipped, are opened to it for the walks.
  constexpr fs::perms walk = fs::perms::owner_read | fs::perms::owner_exec;
  MiscUtils::FolderModes opened(item, walk);
  if (!unpacked || !linksKeptInside(item)) {
    plat::log("Errore unzip File");
    return false;
  }
  if (!ShellUtils::executable(item)) {
    plat::log("Errore chmod");
    return false;
  }
  if (!flushed(item)) {
    plat::log("Errore unzip File");
    return false;
  }
  // Shut again, but for a folder its owner could neither list nor enter:
  // nothing could use it otherwise.
  opened.restore(item, [](fs::perms shipped) { return (shipped & walk) == fs::perms::none; });
  // The item's place may lie in a folder of an installed item that its
  // owner may not write.
  const MiscUtils::FolderOpenForWriting receiving(target, AppUtils::getAppPath());
  if (exists(target)) {
    // A backup left from an earlier run is stale: it goes first, so that the
    // installed item can always be moved aside and back.
    const bool staleBackup = exists(backup);
    if (staleBackup && !ShellUtils::rmdir(backup)) {
      plat::log("Errore rmdir: " + backup);
      return false;
    }
    if (!ShellUtils::move(target, backup)) return false;
    if (!ShellUtils::rmdir(target)) {
      restore(backup, target);
      return false;
    }
    if (!ShellUtils::move(item, target)) {
      // Only the replacement over a stale backup logs its failed move.
      if (staleBackup) plat::log("Errore move: " + target);
      restore(backup, target);
      return false;
    }
    ShellUtils::rmdir(backup);
  } else {
    std::string parent = fs::path(target).parent_path().string();
    if (!exists(parent)) ShellUtils::mkdir(parent);
    if (!ShellUtils::move(item, target)) {
      plat::log("Errore move: " + target);
      return false;
    }
  }
  std::error_code ec;
  if (!fs::remove(archive, ec) || ec) {
    throw plat::IOException("IOException: cannot delete " + archivePath + (ec ? ": " + ec.message() : ""));
  }
  return true;
}

void MoveFilesWorker::Run() {
  // An unpack cut short left its folder.
  removeTree(unpackFolder());
  CollectFilesToBeMoved();
  std::vector<std::string> staged = validFiles();
  total_.store(static_cast<int64_t>(staged.size()));
  if (staged.empty()) return;
  const std::set<std::string> items = archiveItems(staged);
  const std::vector<Staged> order = installOrder(std::move(staged), items);
  const std::set<std::string> listed = items.empty() ? std::set<std::string>{} : listedPaths();
  recordInstall(items);
  progress_.store(1);
  for (const Staged& file : order) {
    installStaged(file, listed);
    progress_.fetch_add(1);
    plat::yieldPoint();
  }
  progress_.fetch_sub(1);
}

std::set<std::string> MoveFilesWorker::archiveItems(const std::vector<std::string>& staged) {
  std::set<std::string> items;
  for (const std::string& path : staged) {
    if (MiscUtils::isArchive(path)) items.insert(MiscUtils::archiveItem(path));
  }
  return items;
}

std::vector<MoveFilesWorker::Staged> MoveFilesWorker::installOrder(std::vector<std::string> staged,
                                                                    const std::set<std::string>& items) const {
  const size_t from = updatesBase().size();
  std::vector<Staged> order;
  order.reserve(staged.size());
  for (std::string& path : staged) {
    order.push_back({items.empty() ? 0 : AppUtils::countFoldersAbove(path, items, from), std::move(path)});
  }
  std::stable_sort(order.begin(), order.end(), [](const Staged& a, const Staged& b) { return a.heldBy < b.heldBy; });
  return order;
}

std::set<std::string> MoveFilesWorker::listedPaths() const {
  std::set<std::string> listed;
  const std::string base = updatesBase();
  for (const std::string& name : AppUtils::listedLocalNames(App().fileRemoteList)) {
    listed.insert(MiscUtils::foldedPath(base + "/" + name));
  }
  return listed;
}

void MoveFilesWorker::recordInstall(const std::set<std::string>& items) {
  // The items of an earlier install cut short stay named until one is
  // recorded: their backups may still wait.
  InstallRecord record = InstallRecord::read().value_or(InstallRecord{});
  if (record.mode != "install") record.mode = App().updateMode == "install" ? "install" : "update";
  record.build = AppUtils::getBuildFromRemoteFile();
  const std::string base = updatesBase();
  std::set<std::string> named(record.items.begin(), record.items.end());
  for (const std::string& item : items) {
    // Its place beside the launcher, relative to the launcher folder.
    std::string relative = item.substr(base.size() + 1);
    if (named.insert(relative).second) record.items.push_back(std::move(relative));
  }
  if (!record.write()) throw plat::IOException("IOException: cannot write " + std::string(kInstallRecordFile));
}

void MoveFilesWorker::installStaged(const Staged& staged, const std::set<std::string>& listed) {
  const std::string& path = staged.path;
  std::error_code ec;
  // Inside a staged item, what the list does not name was left there by an
  // unpack cut short: it must not go over the new item. A link was made by
  // no download (a download never makes one) and would lead wherever it
  // points once installed. Neither goes in.
  const bool stray = staged.heldBy > 0 && !listed.count(MiscUtils::foldedPath(path));
  if (stray || fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::remove(path, ec);
    return;
  }
  if (!exists(path)) {
    outcome_.leftOut(path, "gone before its turn");
    return;
  }
  const std::string destination = installPath(path);
  const std::string leaf = MiscUtils::leafName(destination);
  std::string counter =
      fillPlaceholder(LocalizedStrings::kCountFilesWorking(), "{count}", std::to_string(progress_.load()));
  publish(progresText_, fillPlaceholder(counter, "{total}", std::to_string(total_.load())));
  const bool archive = MiscUtils::isArchive(destination);
  publish(statusText_,
          fillPlaceholder(archive ? LocalizedStrings::kUnzipping() : LocalizedStrings::kProcessFile(), "{name}", leaf));
  // A link on the way (the user's, or an earlier build's) must not carry a
  // file or an archive's item out of the launcher folder: it stays out,
  // said, and the build unrecorded; the run goes on.
  if (!MiscUtils::liesInside(fs::path(destination).parent_path(), AppUtils::getAppPath())) {
    outcome_.leftOutAndSaid(destination, fillPlaceholder(LocalizedStrings::kErrorProcessingFile(), "{name}", leaf));
    return;
  }
  if (archive) {
    installArchive(path, leaf);
  } else {
    installPlainFile(path, destination);
  }
}

void MoveFilesWorker::installArchive(const std::string& staged, const std::string& leaf) {
  if (!processZipFile(staged)) {
    plat::msgBox(fillPlaceholder(LocalizedStrings::kErrorProcessingFile(), "{name}", leaf));
    plat::quit();
  }
}
