#pragma once
// "a=1&b=x+y" as query strings and HTML forms write it, and the cookies of a Cookie header.

#include <map>
#include <string>
#include <string_view>

namespace tarnwickd {

// Names and values percent-decoded, "+" read as a blank; of a repeated name the last value counts.
std::map<std::string, std::string> parseUrlEncoded(std::string_view text);
// Unreserved characters stay, every other byte becomes %XX.
std::string urlEncode(std::string_view text);
// The value of cookie `name` in a Cookie header ("a=1; b=2"); empty when absent.
std::string cookieValue(std::string_view cookieHeader, std::string_view name);

}  // namespace tarnwickd
