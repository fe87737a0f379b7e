#pragma once
// What keeps one failing handler from ending tarnwickd: every thread that runs handlers runs them through
// runGuarded, which logs what a handler throws and goes on running the context; coroutines started on their own
// end through logFailure, which logs what they throw instead of dropping it unseen.

#include <boost/asio/io_context.hpp>

#include <exception>
#include <string>
#include <string_view>

namespace tarnwickd {

// Runs `io` until it stops or runs out of work; a handler that throws is logged and the context goes on.
void runGuarded(boost::asio::io_context& io, std::string_view name);

// The text of an exception for a log line.
std::string failureText(const std::exception_ptr& failure);

// The completion of a coroutine spawned on its own (in place of asio::detached).
struct LogFailure {
    std::string what;
    void operator()(const std::exception_ptr& failure) const;
};
inline LogFailure logFailure(std::string what) { return LogFailure{std::move(what)}; }

}  // namespace tarnwickd
