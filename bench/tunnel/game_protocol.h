#pragma once
// The local game server of the benchmark reads one byte at the start of each TCP connection that says what the
// connection is for; everything after it is that mode's traffic.

#include <cstddef>
#include <cstdint>

namespace tarnwick::bench {

enum class Mode : std::uint8_t {
    Sink = 'S',    // the visitor sends, the server discards (download direction)
    Source = 'U',  // the server sends without end, the visitor discards (upload direction)
    Echo = 'E',    // every byte comes back (round trips)
    Hello = 'H',   // one byte comes back at once, then the connection idles (set-up time)
    Idle = 'I',    // like Hello; the connection is then held open and silent
};

inline constexpr std::uint8_t kGreeting = 'h';
inline constexpr std::size_t kBulkChunk = 64 * 1024;

}  // namespace tarnwick::bench
