/*
 * Splits one line off the front of a buffer and keeps any bytes after its line feed for the next
 * call.
 */
#include "relay/first_line.h"

namespace tarnwickd {

std::optional<std::string> takeFirstLine(std::string& input) {
    auto end = input.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = input.substr(0, end);
    input.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace tarnwickd
