// The relay's text phase on any bytes a client sends after its TLS handshake: the token line, the client
// information line (JSON, shown by the control surface), the port configuration line, then the first frames,
// split as the relay splits them.

#include "fuzz_check.h"
#include "relay/first_line.h"
#include "relay/port_entry.h"
#include "split.h"
#include "wire/frames.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace {

void portConfiguration(const std::string& line) {
    for (const std::string& text : tarnwickd::split(line, ',')) {
        if (text.empty()) continue;
        auto entry = tarnwickd::parsePortEntry(text);
        if (!entry) continue;
        // An accepted entry names exactly what the relay will open and forward to.
        FUZZ_CHECK(entry->protocol == "tcp" || entry->protocol == "udp");
        FUZZ_CHECK(entry->publicPort >= 1 && entry->publicPort <= 65535);
        FUZZ_CHECK(entry->localPort >= 1 && entry->localPort <= 65535);
        FUZZ_CHECK(!entry->host.empty() && entry->host.size() <= tarnwick::wire::kMaxFrameText);
        FUZZ_CHECK(entry->host.find_first_of(":,\n") == std::string::npos);
        // Written back as a client writes it, it is the same entry: no two texts mean one entry differently.
        std::string canonical = entry->protocol + ":" + std::to_string(entry->publicPort) + ":" + entry->host + ":" +
                                std::to_string(entry->localPort);
        FUZZ_CHECK(canonical == text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    auto token = tarnwickd::takeFirstLine(input);
    if (!token) return 0;
    FUZZ_CHECK(token->find('\n') == std::string::npos);
    auto info = tarnwickd::takeFirstLine(input);
    if (!info) return 0;
    auto parsed = nlohmann::json::parse(*info, nullptr, false);
    (void)parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto config = tarnwickd::takeFirstLine(input);
    if (!config) return 0;
    portConfiguration(*config);
    // What follows is the first frames.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    std::size_t at = 0;
    while (at < input.size()) {
        auto decoded = tarnwick::wire::decodeFrame(bytes + at, input.size() - at);
        if (decoded.status != tarnwick::wire::DecodeStatus::Complete) break;
        at += decoded.frame.size;
    }
    return 0;
}
