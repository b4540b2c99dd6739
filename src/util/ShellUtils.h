#pragma once
// The shell commands the launcher runs. Each returns true when the command
// ended with exit code 0; paths go between double quotes with the characters
// the shell would still interpret escaped.
#include <string>

namespace ShellUtils {

bool mkdir(const std::string& path);
bool rmdir(const std::string& path);
// Unpacks into folder (by default the archive's own), first removing the item
// an earlier attempt left there: the archive's name less its last four
// characters.
bool unzip(const std::string& archivePath, const std::string& folder = "");
bool executable(const std::string& bundlePath);
bool move(const std::string& source, const std::string& target);
bool ping();
void runApplication(const std::string& bundlePath);

// The host the connectivity test asks.
extern const char* const kPingHost;

}  // namespace ShellUtils
