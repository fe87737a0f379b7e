/*
 * Turns exceptions into log lines: runGuarded keeps an io_context running across handler failures,
 * and LogFailure logs what a spawned coroutine ended with.
 */
#include "failure_guard.h"

#include "log.h"

namespace tarnwickd {

std::string failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

void runGuarded(boost::asio::io_context& io, std::string_view name) {
    while (true) {
        try {
            // run returns only when the context stops or runs out of work; an exception leaves
            // run, is logged, and the loop calls run again.
            io.run();
            return;
        } catch (...) {
            logf("[TARNWICKD] A handler on {} failed: {}", name, failureText(std::current_exception()));
        }
    }
}

void LogFailure::operator()(const std::exception_ptr& failure) const {
    // A null pointer means the coroutine finished normally, so nothing is logged and failureText
    // never sees it.
    if (failure) logf("[TARNWICKD] {} failed: {}", what, failureText(failure));
}

}  // namespace tarnwickd
