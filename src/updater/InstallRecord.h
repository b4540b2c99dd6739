#pragma once
// What the updates folder keeps for the launcher itself, and the record of an
// install under way: written before the install's first move, removed once
// its build is recorded, so that the next start knows what it may have to put
// back and in which mode the install ran.
#include <optional>
#include <string>
#include <vector>

// The updates folder's own files and folders, at its top: the file lists, the
// build, the record, and the folder archives are unpacked in. No download
// goes there or below, and nothing there is installed.
inline constexpr const char* kRemoteList = "remote.xml";
inline constexpr const char* kLocalList = "local.xml";
inline constexpr const char* kLocalBuild = "build.txt";
inline constexpr const char* kInstallRecordFile = "installing.xml";
inline constexpr const char* kUnpackFolder = ".unpacking";
// Whether a name relative to the updates folder is, or lies below, one of
// them or the temporary file one of them is written through (letter case
// ignored, as the file system may ignore it).
bool isOwnName(const std::string& relative);

// Whether a listed file's place beside the launcher (a name relative to the
// launcher folder) lies in the updates folder: installed there, it would
// stand among the folder's own files, or pass for a download at the next
// start.
bool installsIntoUpdatesFolder(const std::string& local);

struct InstallRecord {
  std::string mode;                // "install" or "update"
  std::string build;               // the build being installed
  std::vector<std::string> items;  // archive items being replaced, relative to the launcher folder

  // None when no install is under way. Only the launcher writes it, whole:
  // anything else there still says that one was, just not what it replaced.
  static std::optional<InstallRecord> read();
  // False when it cannot be written whole.
  bool write() const;
  static void remove();
};

// What a start finds of an install that did not end.
enum class Interrupted { None, Update, Install };
// Puts back every item that an interrupted install left only as its ".bkp"
// backup, never through a link, and tells which install was under way. A
// record whose build is the recorded one is of an install that ended, and
// goes.
Interrupted restoreBackups();
