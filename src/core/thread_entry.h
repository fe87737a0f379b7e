#pragma once
// Every thread's work runs inside runCaught: an exception that leaves a thread ends the whole process
// (std::terminate), so it is caught at the thread's entry, logged with the thread's name and returned as an error.

#include "core/result.h"

#include <exception>
#include <string_view>
#include <utility>

namespace tarnwick {

// Logs "[THREAD] <where> failed: <what>" and returns that text as an error.
Error reportEscapedException(std::string_view where, std::string_view what) noexcept;

template <class Work>
Status runCaught(std::string_view where, Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
        return {};
    } catch (const std::exception& e) {
        return reportEscapedException(where, e.what());
    } catch (...) {
        return reportEscapedException(where, "unknown exception");
    }
}

}  // namespace tarnwick
