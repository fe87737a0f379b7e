#pragma once
// tarnwickd's log: one line per message on standard error with date and time, like the client's.

#include <fmt/format.h>

#include <string_view>

namespace tarnwickd {

void logLine(std::string_view message);

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
    logLine(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tarnwickd
