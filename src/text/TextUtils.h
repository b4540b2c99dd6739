#pragma once
// The small text helpers every module shares. Letter case is folded for
// ASCII letters only: names, builds and digests are compared byte for byte
// otherwise, the same way on every thread and without the toolkit.
#include <string>
#include <string_view>

// s with its ASCII capitals in lower case.
std::string lowerAscii(std::string s);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix);

// Position of the first occurrence of needle in text, letter case ignored;
// npos when there is none.
size_t findIgnoringCase(std::string_view text, std::string_view needle);

// Replaces the first occurrence of placeholder (e.g. "{name}"), letter case
// ignored, by value.
std::string fillPlaceholder(std::string text, std::string_view placeholder, std::string_view value);
