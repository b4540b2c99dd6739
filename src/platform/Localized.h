#pragma once
// The localized-string lookup: a translation from the bundle's resources, or
// the built-in default.
#include <string>

namespace plat {

// language: "it", "en", ...; empty means the user's current language.
// Translations live in Resources/<language>.lproj/Localizable.strings as lines
// key<TAB>text, where \n in the text stands for a line end.
std::string localizedString(const std::string& key, const std::string& defaultText, const std::string& language);

}  // namespace plat
