// The client's side of the text phase on any bytes a relay sends: the answer to the token line, then frames
// (acknowledgements, errors, forwards). And the other way: any forward the client accepts makes a port
// configuration line that the relay reads back as exactly those forwards.

#include "fuzz_check.h"
#include "relay/port_entry.h"
#include "split.h"
#include "tunnel/forward_config.h"
#include "tunnel/relay_answer.h"
#include "wire/frames.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void relayAnswer(std::string_view bytes, bool relayClosed) {
    std::size_t length = tarnwick::authAnswerLength(bytes, relayClosed);
    if (length == 0) {
        FUZZ_CHECK(bytes.find('\n') == std::string_view::npos && bytes.size() < tarnwick::wire::kMaxAuthAnswer);
        FUZZ_CHECK(!relayClosed || bytes.empty());
        return;
    }
    FUZZ_CHECK(length <= bytes.size());
    std::string_view answer = bytes.substr(0, length);
    auto accepted = tarnwick::checkAuthAnswer(answer);
    if (!accepted) FUZZ_CHECK(accepted.errorText().starts_with("authentication failed: "));
    bytes.remove_prefix(length);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size()) {
        auto decoded = tarnwick::wire::decodeFrame(data + at, bytes.size() - at);
        if (decoded.status != tarnwick::wire::DecodeStatus::Complete) break;
        const auto& frame = decoded.frame;
        if (frame.type == tarnwick::wire::kAck) (void)tarnwick::ackKey(frame.text, frame.port);
        at += frame.size;
    }
}

// Forwards from the fuzzer's bytes: a protocol, ports and a host each, separated by NUL bytes.
std::vector<tarnwick::ForwardConfig> forwards(std::string_view bytes) {
    std::vector<tarnwick::ForwardConfig> out;
    while (bytes.size() >= 4 && out.size() < 8) {
        tarnwick::ForwardConfig config;
        config.Protocol = (bytes[0] & 1) ? "udp" : "tcp";
        config.ServerPort = static_cast<unsigned char>(bytes[1]) * 257 + 1;
        config.ClientPort = static_cast<unsigned char>(bytes[2]) * 257 + 1;
        bytes.remove_prefix(3);
        auto end = bytes.find('\0');
        config.ClientHost = std::string(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        out.push_back(std::move(config));
    }
    return out;
}

void configurationLine(std::string_view bytes) {
    std::vector<tarnwick::ForwardConfig> accepted;
    for (auto& config : forwards(bytes)) {
        if (tarnwick::validateForwardConfig(config)) accepted.push_back(std::move(config));
    }
    std::string line = tarnwick::portConfigLine(accepted);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    std::vector<std::string> texts = tarnwickd::split(line, ',');
    if (accepted.empty()) return;
    FUZZ_CHECK(texts.size() == accepted.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto entry = tarnwickd::parsePortEntry(texts[i]);
        FUZZ_CHECK(entry.has_value());
        FUZZ_CHECK(entry->protocol == accepted[i].Protocol && entry->publicPort == accepted[i].ServerPort);
        FUZZ_CHECK(entry->host == accepted[i].ClientHost && entry->localPort == accepted[i].ClientPort);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        configurationLine(bytes);
    } else {
        relayAnswer(bytes, data[0] & 2);
    }
    return 0;
}
