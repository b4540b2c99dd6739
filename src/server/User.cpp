#include "server/User.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/AppState.h"
#include "platform/Errors.h"
#include "platform/Log.h"
#include "platform/Xml.h"

namespace fs = std::filesystem;

namespace {

// Replaces the file as a whole: the text goes to a sibling first and is
// renamed over the old file, so a failed write never leaves half a record.
// Only the owner may read it, as it is what signs the user's requests.
void writeWhole(const fs::path& file, const std::string& text) {
  fs::path tmp = file;
  tmp += ".tmp";
  auto fail = [&](const char* what) {
    std::string reason = std::strerror(errno);
    ::unlink(tmp.c_str());
    throw plat::IOException("IOException: cannot " + std::string(what) + " " + file.string() + ": " + reason);
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("create");
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      fail("write");
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) fail("write");
  if (::rename(tmp.c_str(), file.c_str()) != 0) fail("replace");
}

}  // namespace

User::User() { setUserDataFromFile(); }

std::optional<fs::path> User::getUserInfoFile() const {
  if (App().infoPath.empty()) return std::nullopt;
  return fs::path(App().infoPath.string() + "/user.xml");
}

void User::setUserDataFromFile() {
  std::optional<fs::path> file = getUserInfoFile();
  std::error_code ec;
  if (!file || !fs::exists(*file, ec)) return;
  plat::XmlDocument doc;
  if (!doc.LoadXmlFile(*file)) return;
  plat::XmlNode root = doc.Root();
  std::map<std::string, std::string> data;
  for (plat::XmlNode child : root.ChildElements()) {
    data[child.Tag()] = child.Content();
  }
  userData = std::move(data);
}

void User::updateUser(std::map<std::string, std::string> data) {
  plat::log("");
  plat::XmlDocument doc;
  plat::XmlNode root = doc.Root();
  root.SetTag("user");
  std::string names;
  for (const auto& [key, value] : data) {
    root.NewChild(key, value);
    names += (names.empty() ? "" : ", ") + key;
  }
  std::string xml = doc.GetXml();
  if (std::optional<fs::path> file = getUserInfoFile()) writeWhole(*file, xml);
  userData = std::move(data);
  // The values stay out of the log: they sign the user's requests.
  plat::log("user.xml: " + names);
}
