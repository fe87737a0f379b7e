#pragma once
// The visitors of the run, each a loop on the I/O context until the run's end: quick ones that connect, echo a
// few kilobytes and go (connect/disconnect churn); slow ones that read a trickle; ones that vanish (close without
// reading, or reset the connection); and hogs that send and never read, which the relay must cut off. A failure
// of a quick or slow visitor is an error of the run unless its tunnel was restarted on purpose meanwhile.

#include "load_tunnels.h"
#include "tally.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>

namespace tarnwick::bench {

enum class VisitorKind { Quick, Slow, Vanishing, Hog };

struct VisitorRun {
    boost::asio::io_context& io;
    Tally& tally;
    std::chrono::steady_clock::time_point stopAt;
};

// Visits `tunnel`'s public port as `kind` again and again until the run's stop time.
void startVisitorLoop(const VisitorRun& run, LoadTunnel& tunnel, VisitorKind kind, unsigned seed);

// One quick visit now: true when the echo came back whole.
bool echoesOnce(boost::asio::io_context& io, int publicPort, std::chrono::milliseconds timeout);

}  // namespace tarnwick::bench
