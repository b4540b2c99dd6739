#pragma once
// The launcher's paths, the lookups between the server's file list and the
// installation, and the start window and Dock helpers.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/MiscUtils.h"

namespace AppUtils {

// The folder that holds the launcher's bundle (computed anew at every call).
std::string getAppPath();
// The main program's bundle when anything exists at its path.
std::optional<std::filesystem::path> getMainProgramFile();
// The updates folder, made when missing (message and quit when it cannot be).
std::filesystem::path getUpdatesPath();

// Remote name (path on the server) -> path relative to the launcher folder;
// "" for a name with no local counterpart.
std::string mapRemote2LocalFileName(const std::string& name);
// The staged copy in the updates folder, else the installed one, if any.
std::optional<std::filesystem::path> findLocalFileFromRemoteName(const std::string& name);
// The local.xml entry with that name.
std::optional<Dict> getFileInfoFromLocalList(const std::string& name);
// The local names of the entries of a file list (remote.xml, local.xml) that
// have one; none when the list is missing or unreadable.
std::vector<std::string> listedLocalNames(const std::filesystem::path& list);

// How many of the folders above path (those ending past its first `from`
// characters) the set holds: walked up one "/" at a time, so its cost follows
// the path's depth, not the set's size.
template <class Set>
size_t foldersIn(const std::string& path, const Set& folders, size_t from = 0) {
  size_t count = 0;
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > from; slash = path.rfind('/', slash - 1)) {
    count += folders.count(path.substr(0, slash));
  }
  return count;
}

// What the updates folder keeps for itself: the record of an install under
// way and the folder archives are unpacked in. No download goes there and
// nothing there is installed.
inline constexpr const char* kInstallRecord = "installing.xml";
inline constexpr const char* kUnpackFolder = ".unpacking";
// Whether a local name (relative to the launcher folder) names one of them
// once staged in the updates folder.
bool isReservedStagedName(const std::string& local);

// An install under way: written before its first move, removed once its
// build is recorded, so that the next start knows what it may have to put
// back and in which mode the install ran.
struct InstallRecord {
  std::string mode;                // "install" or "update"
  std::string build;               // the build being installed
  std::vector<std::string> items;  // archive items being replaced, relative to the launcher folder
};
std::optional<InstallRecord> readInstallRecord();
// False when it cannot be written whole.
bool writeInstallRecord(const InstallRecord& record);
void removeInstallRecord();
// Puts back every item that an interrupted install left only as its ".bkp"
// backup, never through a link; returns the mode of that install, or "" when
// none was under way (a record whose build is the recorded one is of an
// install that ended, and goes).
std::string restoreBackups();
std::string getBuildFromLocalFile();
std::string getBuildFromRemoteFile();

void CloseSplash();
void BuildBadge();

}  // namespace AppUtils
