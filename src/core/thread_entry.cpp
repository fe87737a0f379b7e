#include "core/thread_entry.h"

#include "core/log.h"

namespace tarnwick {

Error reportEscapedException(std::string_view where, std::string_view what) noexcept {
    try {
        Error error = errorf("{} failed: {}", where, what);
        logf("[THREAD] {}", error.message);
        return error;
    } catch (...) {
        // Out of memory while reporting: nothing more can be said.
        return Error{};
    }
}

}  // namespace tarnwick
