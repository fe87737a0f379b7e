// The client's readers of what a game or the service answers to its probes, on any bytes: the Minecraft status
// exchange with a local server (through a stream that serves the fuzzer's bytes) and the service's port probe
// job records.

#include "api/port_probe_api.h"
#include "core/json.h"
#include "fuzz_check.h"
#include "gamedetect/minecraft_status.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// A server that answers with the given bytes, then closes.
class ScriptedStream : public tarnwick::TcpStream {
public:
    explicit ScriptedStream(std::string_view answer) : answer_(answer) {}
    tarnwick::Status writeAll(std::string_view, Clock::time_point) override { return {}; }
    tarnwick::Status readExactly(std::size_t size, std::string& out, Clock::time_point) override {
        std::size_t n = std::min(size, answer_.size());
        out.append(answer_.substr(0, n));
        answer_.remove_prefix(n);
        if (n < size) return tarnwick::makeError("EOF");
        return {};
    }

private:
    std::string_view answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        ScriptedStream stream(bytes);
        auto deadline = tarnwick::TcpStream::Clock::now() + std::chrono::seconds(1);
        auto status = tarnwick::exchangeMinecraftStatus(stream, "127.0.0.1", 25565, deadline);
        if (!status) FUZZ_CHECK(!status.errorText().empty());
        return 0;
    }
    auto json = tarnwick::parseJson(bytes);
    if (!json) return 0;
    auto job = tarnwick::decodeRecord<tarnwick::PortProbeJob>(*json);
    if (job) {
        for (const auto& result : job->Results) (void)result.Service;
    }
    return 0;
}
