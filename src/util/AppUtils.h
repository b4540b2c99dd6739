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
// have one, of those whose name ends in suffix (letter case ignored); none
// when the list is missing or unreadable.
std::vector<std::string> listedLocalNames(const std::filesystem::path& list, const std::string& suffix = "");
// Puts back every item that an interrupted install left only as its ".bkp"
// backup: the items of the archives the stored lists name.
void restoreBackups();
std::string getBuildFromLocalFile();
std::string getBuildFromRemoteFile();

void CloseSplash();
void BuildBadge();

}  // namespace AppUtils
