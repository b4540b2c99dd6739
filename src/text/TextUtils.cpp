#include "text/TextUtils.h"

#include <algorithm>

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
bool same(char a, char b) { return fold(a) == fold(b); }

}  // namespace

std::string lowerAscii(std::string s) {
  for (char& c : s) c = fold(c);
  return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

size_t findIgnoringCase(std::string_view text, std::string_view needle) {
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(), same);
  return it == text.end() && !needle.empty() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

std::string fillPlaceholder(std::string text, std::string_view placeholder, std::string_view value) {
  auto at = findIgnoringCase(text, placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}
