#pragma once
// The launcher's paths, the lookups between the server's file list and the
// installation, and the start window and Dock helpers.
#include <filesystem>
#include <optional>
#include <string>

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
std::string getBuildFromLocalFile();
std::string getBuildFromRemoteFile();

void CloseSplash();
void BuildBadge();

}  // namespace AppUtils
