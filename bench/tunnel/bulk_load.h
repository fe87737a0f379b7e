#pragma once
// Bulk TCP connections through a public endpoint, on a thread of their own, until the object goes. Each connection
// either sends without pause to the game server's sink (down) or reads without pause what the game server's
// source sends (up).

#include "endpoint.h"

#include <cstdint>
#include <memory>

namespace tarnwick::bench {

enum class Direction {
    Up,    // the game server sends to the visitor: what the home connection uploads
    Down,  // the visitor sends to the game server
};

class BulkLoad {
public:
    BulkLoad(Endpoint target, int connections, Direction direction);
    ~BulkLoad();
    BulkLoad(const BulkLoad&) = delete;
    BulkLoad& operator=(const BulkLoad&) = delete;

    // Bytes the visitors have read (up direction); the game server counts the down direction.
    std::uint64_t bytesReceived() const;
    // Connections whose visitor has received bytes (up direction).
    int receiving() const;
    // Connections that could not be opened or failed while running.
    int failures() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::bench
