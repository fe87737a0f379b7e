#pragma once
// Values of a Java properties file (server.properties). Java reads these files as Latin-1 and writes every other
// character as a \u escape, so the client writes escapes too and reads both escapes and plain UTF-8.

#include <string>
#include <string_view>

namespace tarnwick {

// Undoes Java's escapes: \\ \f \n \r \t, and \uXXXX as a UTF-16 unit (a high and a low surrogate written one after
// the other make one character; a surrogate without its partner becomes U+FFFD). "\u" without four hex digits stays
// as it is, a backslash before any other character is dropped, and a backslash at the very end is kept. Invalid
// UTF-8 in the input becomes U+FFFD. The result goes through repairUTF8MisdecodedAsLatin1.
std::string decodeJavaPropertyValue(std::string_view value);

// sanitizePropertyValue, then tab, form feed and backslash escaped, characters 32 to 126 written as they are and
// every other character as \uXXXX per UTF-16 unit, in upper-case hex.
std::string encodeJavaPropertyValue(std::string_view value);

// Line breaks become blanks (a value must stay on its line), then the value is trimmed.
std::string sanitizePropertyValue(std::string_view value);

// Text whose characters all fit in a byte and whose bytes then form valid UTF-8 was once UTF-8 read as Latin-1
// (each Cyrillic letter showing as two Latin-1 characters): those bytes are the text. Anything else, plain ASCII
// included, is returned unchanged.
std::string repairUTF8MisdecodedAsLatin1(std::string_view text);

}  // namespace tarnwick
