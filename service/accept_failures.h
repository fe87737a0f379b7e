#pragma once
// What an accept loop does when an accept fails. When descriptors run out (EMFILE, ENFILE) or the kernel lacks
// memory (ENOBUFS, ENOMEM), the connection stays in the listen queue and the next accept fails again at once:
// retrying at once spins a core for as long as the shortage lasts. The loop pauses instead, and says so once, and
// once more when it accepts again. A failure that concerns one connection only (it went away before it was taken)
// is passed over at once.

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace tarnwickd {

inline constexpr std::chrono::milliseconds kAcceptPause{100};

class AcceptFailures {
public:
    // `name` starts the log lines, for example "[RELAY relay-1] Tunnel port".
    explicit AcceptFailures(std::string name, std::chrono::milliseconds pause = kAcceptPause);

    // After a failed accept: pauses when it must; false when the loop should end (its acceptor was closed).
    boost::asio::awaitable<bool> recover(const boost::system::error_code& error);
    // After an accept that succeeded.
    void accepted();

private:
    std::string name_;
    std::chrono::milliseconds pause_;
    std::uint64_t failedInARow_ = 0;
    bool logged_ = false;
};

}  // namespace tarnwickd
