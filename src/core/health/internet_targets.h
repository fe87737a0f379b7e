#pragma once
// Where the health monitor looks to tell "the service is down" from "this machine is offline": a list of
// HOST:PORT addresses that a TCP connect should reach. The list is a build setting (loopback in development
// builds, so nothing ever leaves the machine) with the environment override TARNWICK_INTERNET_CHECK_TARGETS.

#include "core/environment.h"
#include "core/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct InternetTarget {
    std::string host;  // numeric IPv4 or IPv6 address, without brackets
    std::uint16_t port = 0;

    // "1.2.3.4:53" or "[::1]:53".
    std::string text() const;
    bool operator==(const InternetTarget&) const = default;
};

// "HOST:PORT" with a numeric host; an IPv6 host is written in brackets.
Result<InternetTarget> parseInternetTarget(std::string_view entry);

// A comma-separated list; blank entries are skipped, invalid ones are logged and skipped.
std::vector<InternetTarget> parseInternetTargets(std::string_view list);

// TARNWICK_INTERNET_CHECK_TARGETS when set, else the build's targets.
std::vector<InternetTarget> internetCheckTargets(const EnvLookup& env);

}  // namespace tarnwick
