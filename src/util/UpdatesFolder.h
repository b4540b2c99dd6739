#pragma once
// The updates folder's names, and which listed files they keep out. The
// folder keeps its own files and folders at its top: the file lists, the
// build, the install record, the folder archives are unpacked in, the file a
// download is received into, and the Java installer image. No listed file
// goes there or below, and nothing there is installed.
#include <string>

inline constexpr const char* kUpdatesFolder = "_updates";
inline constexpr const char* kRemoteList = "remote.xml";
inline constexpr const char* kLocalList = "local.xml";
inline constexpr const char* kLocalBuild = "build.txt";
inline constexpr const char* kInstallRecordFile = "installing.xml";
inline constexpr const char* kUnpackFolder = ".unpacking";
// A download is received here and takes its staged name only once whole and
// verified, so that nothing cut short ever stands where a download would.
inline constexpr const char* kDownloadFile = ".downloading";
inline constexpr const char* kJavaImage = "jdk-8u161-macosx-x64.dmg";

// Whether a listed file's place beside the launcher (a name relative to the
// launcher folder) lies in the updates folder: installed there, it would
// stand among the folder's own files, or pass for a download at the next
// start.
bool installsIntoUpdatesFolder(const std::string& local);

// Whether a listed archive would unpack to the updates folder itself: its
// item would take the folder's place, with the downloads and the record in it.
bool unpacksOverUpdatesFolder(const std::string& local);

// Whether a listed name names a folder rather than a file: it ends in "/", or
// its last part is "." or "..".
bool namesNoFile(const std::string& name);

// Whether a listed archive's item, its name without ".zip", names no file:
// it is empty, or names a folder as namesNoFile has it.
bool archiveItemNamesNoFile(const std::string& name);

// Why a listed file, by its place beside the launcher, is neither downloaded
// nor installed: the start of a log line; null when nothing keeps it out.
// Besides the names above: the folder's own names at its top, or the
// temporary file one of them is written through (letter case ignored, as the
// file system may ignore it), and the launcher's own bundle.
// The install step judges what stands staged by the same rule.
const char* keptOutBecause(const std::string& local);
