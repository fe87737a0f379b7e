#pragma once
// A loopback address that load is sent to.

#include <string>

namespace tarnwick::bench {

struct Endpoint {
    std::string host = "127.0.0.1";
    unsigned short port = 0;
};

}  // namespace tarnwick::bench
