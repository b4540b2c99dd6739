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
// The name of the launcher's own bundle ("SorvelStart.app" unless renamed).
std::string ownBundleName();
// Whether macOS runs the launcher from a temporary read-only copy, as it does
// with a quarantined bundle started where it was unpacked
// (.../AppTranslocation/<id>/d/SorvelStart.app).
bool runsTranslocated();
// Whether a place beside the launcher (relative to the launcher folder, "."
// and doubled "/" gone) is the bundle of the launcher that runs, lies inside
// it, or is the archive whose item the bundle is.
bool reachesOwnBundle(const std::filesystem::path& place);
// The main program's bundle when anything exists at its path.
std::optional<std::filesystem::path> getMainProgramFile();
// Where the updates folder is, whether or not it exists.
std::filesystem::path updatesFolderPath();
// The updates folder, made when missing (message and quit when it cannot be);
// a link in its place goes first, whatever it leads to.
std::filesystem::path getUpdatesPath();

// Remote name (path on the server) -> path relative to the launcher folder;
// "" for a name with no local counterpart.
std::string mapRemote2LocalFileName(const std::string& name);
// The staged copy in the updates folder, else the installed one, if any.
std::optional<std::filesystem::path> findLocalFileFromRemoteName(const std::string& name);
// What stands staged at a local name in the updates folder, if it could be a
// download: a download writes through no link, so a link there, or on the
// way, stages nothing.
std::optional<std::filesystem::path> findStagedFile(const std::string& local);
// The local.xml entry with that name.
std::optional<Dict> getFileInfoFromLocalList(const std::string& name);
// The local names of the entries of a file list (remote.xml, local.xml) that
// have one; none when the list is missing or unreadable.
std::vector<std::string> listedLocalNames(const std::filesystem::path& list);

// How many of the folders above path (those ending past its first `from`
// characters) the set holds: walked up one "/" at a time, so its cost follows
// the path's depth, not the set's size.
template <class Set>
size_t countFoldersAbove(const std::string& path, const Set& folders, size_t from = 0) {
  size_t count = 0;
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > from; slash = path.rfind('/', slash - 1)) {
    count += folders.count(path.substr(0, slash));
  }
  return count;
}

std::string getBuildFromLocalFile();
std::string getBuildFromRemoteFile();

void CloseSplash();
void BuildBadge();

}  // namespace AppUtils
