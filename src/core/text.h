#pragma once
// Small text helpers shared by every layer.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::text {

std::string trim(std::string_view s);
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWith(std::string_view s, std::string_view prefix);
std::vector<std::string> split(std::string_view s, char separator);

// Percent-encodes everything but letters, digits and "-_.~"; a blank becomes "+" in query values.
std::string percentEncode(std::string_view value, bool spaceAsPlus = false);

// A double-quoted, escaped form of a value for error texts ("unsupported region \"us\""), so that blanks and
// control characters in user input stay visible.
std::string quote(std::string_view s);

}  // namespace tarnwick::text
