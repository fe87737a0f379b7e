/*
 * Parses and formats the HOST:PORT targets for the internet check. The list comes from the
 * environment variable, or the build setting when the variable is blank, and is split on commas.
 * An entry is kept only with a numeric IPv4 host or a bracketed IPv6 host and a port from 1 to
 * 65535; text() writes the same form back.
 */
#include "core/health/internet_targets.h"

#include "core/build_settings.h"
#include "core/log.h"
#include "core/text.h"

#include <arpa/inet.h>

#include <charconv>

namespace tarnwick {

namespace {

bool isAddress(int family, const std::string& host) {
    // The buffer is sized for in6_addr, which also holds an in_addr. inet_pton returns 1 only for
    // a numeric address, so host names are rejected.
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(family, host.c_str(), buffer) == 1;
}

}  // namespace

std::string InternetTarget::text() const {
    // A validated IPv4 host never contains a colon, so a colon marks IPv6 and calls for brackets.
    return host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

Result<InternetTarget> parseInternetTarget(std::string_view entry) {
    std::string value = text::trim(entry);
    // The last colon splits host from port: "[::1]:53" gives "[::1]" and "53". An unbracketed
    // "::1:53" gives "::1", which then fails the IPv4 test.
    std::size_t colon = value.rfind(':');
    if (colon == std::string::npos) return makeError("expected HOST:PORT");
    std::string host = value.substr(0, colon);
    std::string_view portText = std::string_view(value).substr(colon + 1);
    bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    // The brackets are removed before validation, so the stored host never has them.
    if (bracketed) host = host.substr(1, host.size() - 2);
    if (bracketed ? !isAddress(AF_INET6, host) : !isAddress(AF_INET, host)) {
        return makeError(bracketed ? "host is not an IPv6 address" : "host is not an IPv4 address or a bracketed IPv6 address");
    }
    unsigned port = 0;
    auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars rejects an empty port or a sign, and the end test rejects trailing text such as
    // "53x". Parsing into unsigned lets 70000 fail the range test before the narrowing cast.
    if (error != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
        return makeError("port must be a number from 1 to 65535");
    }
    return InternetTarget{host, static_cast<std::uint16_t>(port)};
}

std::vector<InternetTarget> parseInternetTargets(std::string_view list) {
    std::vector<InternetTarget> targets;
    for (const auto& entry : text::split(list, ',')) {
        if (text::trim(entry).empty()) continue;
        auto target = parseInternetTarget(entry);
        if (!target) {
            logf("[APIHealth] Ignoring internet check target {}: {}", text::quote(entry), target.errorText());
            continue;
        }
        targets.push_back(*target);
    }
    return targets;
}

std::vector<InternetTarget> internetCheckTargets(const EnvLookup& env) {
    std::string configured = env("TARNWICK_INTERNET_CHECK_TARGETS");
    // A variable that is only whitespace counts as unset. A set variable whose entries are all
    // invalid gives an empty list, not the build's targets.
    return parseInternetTargets(text::trim(configured).empty() ? std::string(build::InternetCheckTargets)
                                                               : configured);
}

}  // namespace tarnwick
