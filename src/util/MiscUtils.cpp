#include "util/MiscUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <regex>
#include <vector>

#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Md5.h"
#include "platform/Shell.h"
#include "platform/Thread.h"
#include "text/LocalizedStrings.h"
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
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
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
  static const std::regex kVersion(R"(ProductVersion:\s+([0-9\.]+))", std::regex::icase);
  std::smatch m;
  if (!std::regex_search(r.output, m, kVersion)) return "";
  return m[1].str();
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
