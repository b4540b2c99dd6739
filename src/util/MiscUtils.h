#pragma once
// Folder creation, file digests, XML entries, system facts and the display
// forms of byte counts and durations.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Xml.h"

using Dict = std::map<std::string, std::string>;

namespace MiscUtils {

// Makes the folder that holds the file at path; shows kErrorMkdir and quits
// when it cannot.
void CreateFilePath(const std::string& path);
// 32 lowercase hexadecimal digits; reads in chunks of kMd5Chunk bytes.
// Throws IOException when the file cannot be read.
std::string md5File(const std::filesystem::path& file);
inline constexpr size_t kMd5Chunk = 1000000;
// Writes bytes as the whole content of one of the launcher's own files by
// way of its temporary file (atomicTempFile) that is then renamed over it, so
// the file is either as it was or complete, whatever interrupts the write.
// Whatever stood at the temporary name goes. False on any input/output error;
// the temporary file is then gone.
bool writeFileAtomically(const std::filesystem::path& file, const std::string& bytes, unsigned mode = 0666);
// The same for a copy of the file from.
bool copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& file, unsigned mode = 0666);
// The same for a copy put among a user's files: the temporary file takes a
// short name of its own that nothing else holds, so nothing that stands
// beside file is removed or written through.
bool copyFileIntoPlace(const std::filesystem::path& from, const std::filesystem::path& file, unsigned mode = 0666);
// The temporary file of the launcher's own files.
std::filesystem::path atomicTempFile(const std::filesystem::path& file);
inline constexpr const char* kAtomicTempSuffix = ".tmp";
// Whether file, below folder, can be written without going through a link:
// every folder on the way from folder down that exists already is no link,
// and neither is what stands at file.
bool reachableWithoutLinks(const std::filesystem::path& folder, const std::filesystem::path& file);
// Whether path, with every link on it resolved, is folder or lies below it.
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder);
// Whether the link at `link`, somewhere below the folder `top`, leads to a
// place inside top when followed step by step, every link on the way
// followed too, without ever passing outside top: so it keeps its meaning
// wherever top is moved. Absolute links never qualify.
bool linkStaysInside(const std::filesystem::path& link, const std::filesystem::path& top);
// Adds perms to every folder of tree, tree itself included, top down so that
// each can be walked once its parent is; links are not followed. Each folder
// whose mode this changed is passed to changed with its former permissions,
// parents before what they hold. What cannot be changed is left as it is.
void addFolderPermissions(const std::filesystem::path& tree, std::filesystem::perms perms,
                          const std::function<void(const std::filesystem::path&, std::filesystem::perms)>& changed = {});
// Gives the owner every permission on each folder of tree, so that all it
// holds can be removed, whatever modes it came with.
void makeRemovable(const std::filesystem::path& tree);
// The folders of a tree opened to their owner by addFolderPermissions, with
// the modes they had, to be given back later, wherever the tree is by then.
class FolderModes {
 public:
  FolderModes(const std::filesystem::path& tree, std::filesystem::perms perms);
  // Gives each folder its mode back below at, where the tree now stands:
  // deepest first, since a folder shut again may keep its owner from those it
  // holds. One whose former mode keep accepts stays as it is.
  void restore(const std::filesystem::path& at, const std::function<bool(std::filesystem::perms)>& keep = {});

 private:
  std::vector<std::pair<std::filesystem::path, std::filesystem::perms>> changed_;  // relative to the tree
};
// Runs move, which moves from to to, with every folder of from open to its
// owner: no system moves a write-disabled folder to another folder, macOS
// renames none at all, and across volumes mv copies each folder and then
// removes what it holds. Each folder keeps its mode where it ends up.
// Anything else is moved as it is. Returns what move returns.
bool moveKeepingMode(const std::filesystem::path& from, const std::filesystem::path& to,
                     const std::function<bool()>& move);
// While it lives, the folder that takes what is put at path (its parent, or
// the nearest that exists where folders are made on the way) is writable and
// searchable to its owner; then it gets its mode back. So a listed file or
// item goes in where its folder is one its owner may not write, as a release
// may ship an item's folder. Only a folder inside within is changed, reached
// without a link.
class FolderOpenForWriting {
 public:
  FolderOpenForWriting(const std::filesystem::path& path, const std::filesystem::path& within);
  ~FolderOpenForWriting();
  FolderOpenForWriting(const FolderOpenForWriting&) = delete;
  FolderOpenForWriting& operator=(const FolderOpenForWriting&) = delete;

 private:
  std::filesystem::path folder_;  // empty when nothing was changed
  std::filesystem::perms mode_{};
};
// A file's whole content; "" when it cannot be read.
std::string wholeText(const std::filesystem::path& file);
// Whether a name relative to a folder leads out of it: absolute, or with a
// ".." among its parts.
bool leavesFolder(const std::string& relative);
// A path or name as paths are compared: "." and doubled "/" gone, ASCII
// letters in lower case.
std::string foldedPath(const std::string& path);
// The part of a path or list name after its last "/", trailing ones ignored.
std::string leafName(const std::string& path);
// Whether a name is that of a ".zip" archive, letter case ignored.
bool isArchive(const std::string& name);
// The item an archive installs: its name without ".zip" ("Client.app" for
// "Client.app.zip"); "" for a name that is no archive.
std::string archiveItem(const std::string& name);
// Whether the leaf name of path is one of names, letter case ignored.
bool leafNameIn(const std::string& path, const std::vector<std::string>& names);
// The children of node as tag -> text; a later repeated tag wins.
Dict xmlToDictionary(const plat::XmlNode& node);
std::string getOSXVersion();
std::string getOSXSerial();
std::string formatFileSize(int64_t n);
std::string formatFileSize(uint64_t n);
std::string SecondsToTime(int64_t seconds);
std::string PadZero(int64_t value, int64_t width);

// The serial-number command, as the shell receives it.
extern const char* const kSerialCommand;

}  // namespace MiscUtils
