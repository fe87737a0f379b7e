#pragma once
// Splits text at every separator; empty pieces are kept ("a::b" gives "a", "", "b").

#include <string>
#include <string_view>
#include <vector>

namespace tarnwickd {

inline std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace tarnwickd
