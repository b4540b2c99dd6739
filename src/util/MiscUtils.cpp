#include "util/MiscUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Flush.h"
#include "platform/Md5.h"
#include "platform/Regex.h"
#include "platform/Shell.h"
#include "platform/Thread.h"
#include "text/LocalizedStrings.h"
#include "text/TextUtils.h"
#include "util/ShellUtils.h"

namespace MiscUtils {

const char* const kSerialCommand =
    "ioreg -l | awk '/IOPlatformSerialNumber/ { split($0, line, \"\\\"\"); printf(\"%s\\n\", line[4]); }'";

void CreateFilePath(const std::string& path) {
  // Everything before the last "/" (the whole path when it has none is a
  // single component, whose folder is the empty text).
  auto slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  if (ShellUtils::mkdir(folder)) return;
  plat::msgBox(fillPlaceholder(LocalizedStrings::kErrorMkdir(""), "{path}", folder));
  plat::quit();
}

std::string md5File(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw plat::IOException("IOException: cannot open " + file.string());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
#ifdef POSIX_FADV_SEQUENTIAL
  // A read-ahead hint, where the system has one.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  plat::Md5 digest;
  std::unique_ptr<char[]> chunk(new char[kMd5Chunk]);
  for (;;) {
    size_t filled = 0;
    while (filled < kMd5Chunk) {
      ssize_t n = ::read(fd, chunk.get() + filled, kMd5Chunk - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw plat::IOException("IOException: cannot read " + file.string());
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    digest.update(chunk.get(), filled);
    plat::yieldPoint();
    if (filled < kMd5Chunk) break;
  }
  return digest.hexDigest();
}

namespace {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A temporary file beside file, open for writing: its path and descriptor.
struct Temp {
  std::filesystem::path path;
  int fd = -1;
};

// A file made fresh at path, open for writing: never one that stood there
// before, nor written through a link.
int createFresh(const std::filesystem::path& path, unsigned mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

// The launcher's own files go through a ".tmp" name that is theirs as well:
// whatever stands there (a leftover of a kill, or a link) goes first.
Temp ownTemp(const std::filesystem::path& file, unsigned mode) {
  Temp temp{atomicTempFile(file)};
  ::unlink(temp.path.c_str());
  temp.fd = createFresh(temp.path, mode);
  return temp;
}

// Beside a user's files no name is the launcher's: a short name nobody holds,
// made fresh, another one tried where one is taken. Short, so that it fits
// wherever the file's own name does. A kill mid-copy leaves it behind, and
// nothing clears it: no later start could tell it from a file of the user's.
Temp freshTemp(const std::filesystem::path& file, unsigned mode) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  Temp temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".sorvel-";
    for (int i = 0; i < 12; ++i) name += kDigits[random() % (sizeof kDigits - 1)];
    temp.path = file.parent_path() / (name + kAtomicTempSuffix);
    temp.fd = createFresh(temp.path, mode);
    if (temp.fd >= 0 || errno != EEXIST) break;
  }
  return temp;
}

// Fills a temporary file beside file through fill(fd), then renames it over
// file. A kill leaves either the old file or the new one (and at worst a
// stray temporary file); a full disk leaves the old one.
bool replaceAtomically(const std::filesystem::path& file, Temp temp, const std::function<bool(int)>& fill) {
  if (temp.fd < 0) return false;
  bool ok = fill(temp.fd);
  // Flushed before the rename, or a crash of the machine could leave the new
  // name on an empty file. Fully: these are the launcher's records, and a
  // user's file that another volume holds, which no later flush covers.
  ok = plat::flushFile(temp.fd, plat::Flush::Full) && ok;
  ok = ::close(temp.fd) == 0 && ok;
  ok = ok && ::rename(temp.path.c_str(), file.c_str()) == 0;
  // Only what this call made is removed.
  if (!ok) ::unlink(temp.path.c_str());
  return ok;
}

// Puts a copy of from in place of file, through the temporary file open()
// makes.
bool copyInto(const std::filesystem::path& from, const std::function<Temp()>& open, const std::filesystem::path& file) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = replaceAtomically(file, open(), [&](int fd) {
    std::unique_ptr<char[]> chunk(new char[1 << 16]);
    for (;;) {
      ssize_t n = ::read(in, chunk.get(), 1 << 16);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!writeAll(fd, chunk.get(), static_cast<size_t>(n))) return false;
    }
  });
  ::close(in);
  return ok;
}

}  // namespace

std::filesystem::path atomicTempFile(const std::filesystem::path& file) {
  return file.string() + kAtomicTempSuffix;
}

bool writeFileAtomically(const std::filesystem::path& file, const std::string& bytes, unsigned mode) {
  return replaceAtomically(file, ownTemp(file, mode), [&](int fd) { return writeAll(fd, bytes.data(), bytes.size()); });
}

bool copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& file, unsigned mode) {
  return copyInto(from, [&] { return ownTemp(file, mode); }, file);
}

bool copyFileIntoPlace(const std::filesystem::path& from, const std::filesystem::path& file, unsigned mode) {
  return copyInto(from, [&] { return freshTemp(file, mode); }, file);
}

bool reachableWithoutLinks(const std::filesystem::path& folder, const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  const fs::path relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return false;
  fs::path at = folder;
  for (const fs::path& part : relative) {
    if (part == ".") continue;
    at /= part;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    if (fs::is_symlink(status)) return false;
    // What does not exist yet is made fresh, as a real folder or file.
    if (!fs::exists(status)) return true;
  }
  return true;
}

bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  std::filesystem::path f = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  if (!p.has_filename()) p = p.parent_path();
  if (!f.has_filename()) f = f.parent_path();
  auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fi == f.end();
}

bool linkStaysInside(const std::filesystem::path& link, const std::filesystem::path& top) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Where the walk stands, as names below top that are no links.
  std::vector<std::string> at;
  for (const fs::path& part : link.lexically_relative(top).parent_path()) at.push_back(part.string());
  std::deque<std::string> rest;
  auto follow = [&](const fs::path& from) {
    fs::path target = fs::read_symlink(from, ec);
    if (ec || target.is_absolute()) return false;
    std::vector<std::string> parts;
    for (const fs::path& part : target) parts.push_back(part.string());
    rest.insert(rest.begin(), parts.begin(), parts.end());
    return true;
  };
  if (!follow(link)) return false;
  // As many links as the system itself follows in one path.
  for (int links = 1; !rest.empty();) {
    std::string name = rest.front();
    rest.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    fs::path here = top;
    for (const std::string& part : at) here /= part;
    here /= name;
    if (fs::is_symlink(fs::symlink_status(here, ec))) {
      if (++links > 40 || !follow(here)) return false;
    } else {
      at.push_back(name);
    }
  }
  return true;
}

void addFolderPermissions(const std::filesystem::path& tree, std::filesystem::perms perms,
                          const std::function<void(const std::filesystem::path&, std::filesystem::perms)>& changed) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(tree, ec);
  if (!fs::is_directory(status)) return;
  const fs::perms before = status.permissions();
  if ((before & perms) != perms) {
    fs::permissions(tree, perms, fs::perm_options::add, ec);
    if (!ec && changed) changed(tree, before);
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(tree, ec)) {
    addFolderPermissions(entry.path(), perms, changed);
  }
}

void makeRemovable(const std::filesystem::path& tree) { addFolderPermissions(tree, std::filesystem::perms::owner_all); }

FolderModes::FolderModes(const std::filesystem::path& tree, std::filesystem::perms perms) {
  addFolderPermissions(tree, perms, [&](const std::filesystem::path& folder, std::filesystem::perms mode) {
    changed_.push_back({folder.lexically_relative(tree), mode});
  });
}

void FolderModes::restore(const std::filesystem::path& at, const std::function<bool(std::filesystem::perms)>& keep) {
  for (auto it = changed_.rbegin(); it != changed_.rend(); ++it) {
    if (keep && keep(it->second)) continue;
    std::error_code ec;
    std::filesystem::permissions(at / it->first, it->second, ec);
  }
  changed_.clear();
}

bool moveKeepingMode(const std::filesystem::path& from, const std::filesystem::path& to,
                     const std::function<bool()>& move) {
  FolderModes modes(from, std::filesystem::perms::owner_all);
  const bool moved = move();
  modes.restore(moved ? to : from);
  return moved;
}

FolderOpenForWriting::FolderOpenForWriting(const std::filesystem::path& path, const std::filesystem::path& within) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = path.parent_path();
  while (!folder.empty() && folder != folder.root_path() && !fs::exists(fs::symlink_status(folder, ec))) {
    folder = folder.parent_path();
  }
  // Its own path, with no link on it: the mode changed is the folder's.
  folder = fs::canonical(folder, ec);
  if (ec || !liesInside(folder, within)) return;
  const fs::file_status status = fs::symlink_status(folder, ec);
  const fs::perms wanted = fs::perms::owner_write | fs::perms::owner_exec;
  if (!fs::is_directory(status) || (status.permissions() & wanted) == wanted) return;
  fs::permissions(folder, wanted, fs::perm_options::add, ec);
  if (ec) return;
  folder_ = folder;
  mode_ = status.permissions();
}

FolderOpenForWriting::~FolderOpenForWriting() {
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::permissions(folder_, mode_, ec);
}

std::string wholeText(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::exists(file, ec)) return "";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "";
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return "";
  return content.str();
}

bool leavesFolder(const std::string& relative) {
  if (!relative.empty() && relative.front() == '/') return true;
  std::istringstream segments(relative);
  std::string segment;
  while (std::getline(segments, segment, '/')) {
    if (segment == "..") return true;
  }
  return false;
}

std::string foldedPath(const std::string& path) {
  return lowerAscii(std::filesystem::path(path).lexically_normal().string());
}

std::string leafName(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";
  const size_t slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

bool isArchive(const std::string& name) { return endsWithIgnoringCase(name, ".zip"); }

std::string archiveItem(const std::string& name) {
  return isArchive(name) ? name.substr(0, name.size() - 4) : std::string();
}

bool leafNameIn(const std::string& path, const std::vector<std::string>& names) {
  const std::string leaf = leafName(path);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return equalsIgnoringCase(n, leaf); });
}

Dict xmlToDictionary(const plat::XmlNode& node) {
  Dict d;
  for (plat::XmlNode child : node.ChildElements()) {
    d[child.Tag()] = child.Content();
    plat::yieldPoint();
  }
  return d;
}

std::string getOSXVersion() {
  plat::ShellResult r = plat::runShell("sw_vers");
  if (r.exitCode != 0 || r.output.empty()) return "";
  static const plat::Regex kVersion(R"(ProductVersion:\s+([0-9\.]+))");
  plat::Regex::Match m;
  if (!kVersion.search(r.output, m)) return "";
  return m.groups[1];
}

std::string getOSXSerial() {
  // The pipeline's exit code is awk's, so a missing or failing ioreg would
  // pass its complaint off as the serial number: its error stream is dropped.
  plat::ShellResult r = plat::runShell(std::string("(") + kSerialCommand + ") 2>/dev/null");
  if (r.exitCode != 0) return "";
  return r.output;
}

std::string formatFileSize(uint64_t n) {
  if (n < 1024ULL) return std::to_string(n) + " Byte";
  if (n < 1048576ULL) return std::to_string(n / 1024ULL) + " KB";
  if (n < 1073741824ULL) return std::to_string(n / 1048576ULL) + " MB";
  return std::to_string(n / 1073741824ULL) + " GB";
}

std::string formatFileSize(int64_t n) {
  // Never called with a negative count; show one as bytes rather than wrap.
  if (n < 0) return std::to_string(n) + " Byte";
  return formatFileSize(static_cast<uint64_t>(n));
}

std::string SecondsToTime(int64_t s) {
  int64_t h = s / 3600;
  int64_t m = (s - 3600 * h) / 60;
  int64_t r = s - 3600 * h - 60 * m;
  if (h <= 0 && m <= 0) return PadZero(r, 2);
  if (h <= 0) return PadZero(m, 2) + ":" + PadZero(r, 2);
  return PadZero(h, 2) + ":" + PadZero(m, 2) + ":" + PadZero(r, 2);
}

std::string PadZero(int64_t value, int64_t width) {
  std::string text = "0" + std::to_string(value);
  if (width < 0) width = 0;
  if (static_cast<uint64_t>(width) >= text.size()) return text;
  return text.substr(text.size() - static_cast<size_t>(width));
}

}  // namespace MiscUtils
