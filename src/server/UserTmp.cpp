// Interim record writer, until the real User lands.
#include <fstream>

#include "config/AppState.h"
#include "platform/Errors.h"
#include "platform/Log.h"
#include "platform/Xml.h"
#include "server/User.h"

void User::updateUser(const std::map<std::string, std::string>& data) {
  plat::log("");
  plat::XmlDocument doc;
  plat::XmlNode root = doc.Root();
  root.SetTag("user");
  for (const auto& [k, v] : data) root.NewChild(k, v);
  std::string xml = doc.GetXml();
  std::ofstream out(App().infoPath / "user.xml", std::ios::binary | std::ios::trunc);
  if (!out) throw plat::IOException("IOException: cannot write user.xml");
  out << xml;
  out.close();
  userData = data;
  plat::log(xml);
}
