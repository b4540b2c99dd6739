#include "server/User.h"

#include "config/AppState.h"
#include "platform/Errors.h"
#include "platform/Log.h"
#include "platform/Xml.h"
#include "util/MiscUtils.h"

namespace fs = std::filesystem;

namespace {

// Replaces the file as a whole, through a fresh temporary file, so a failed
// write never leaves half a record nor writes through a link. Only the owner
// may read it, as it is what signs the user's requests.
void writeWhole(const fs::path& file, const std::string& text) {
  if (!MiscUtils::writeFileAtomically(file, text, 0600)) {
    throw plat::IOException("IOException: cannot write " + file.string());
  }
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
