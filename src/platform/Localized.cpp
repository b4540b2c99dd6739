#include "platform/Localized.h"

#include <QLocale>

#include <fstream>

#include "platform/Application.h"

namespace plat {
namespace {

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string localizedString(const std::string& key, const std::string& defaultText, const std::string& language) {
  std::string lang = language;
  if (lang.empty()) lang = QLocale::system().name().left(2).toStdString();
  std::ifstream in(resourceFile(lang + ".lproj") / "Localizable.strings");
  std::string line;
  while (in && std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab != std::string::npos && line.compare(0, tab, key) == 0 && tab == key.size()) {
      return unescape(line.substr(tab + 1));
    }
  }
  return defaultText;
}

}  // namespace plat
