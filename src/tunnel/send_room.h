#pragma once
// Whether the tunnel connection has room for more bulk bytes. The kernel accepts writes far beyond the
// connection's unsent low-water mark (TCP_NOTSENT_LOWAT); only poll honours it. On a slow uplink a writer that
// does not ask first fills the socket with megabytes that every later frame, game packets included, waits behind.
// Shared by the client and the relay, like the wire format.

#include <poll.h>

namespace tarnwick::wire {

// True when the socket is writable under its low-water mark, or has failed (the write will report it). When it
// returns false the kernel has noted that a writer waits, so a wait for writability ends as soon as room appears.
inline bool hasSendRoom(int fd) {
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, 0) != 1) return false;
    return (entry.revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

}  // namespace tarnwick::wire
