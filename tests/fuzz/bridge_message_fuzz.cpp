// The bridge's messages on any text a page sends: either a call with an id, an operation and an argument list,
// or an error that the answer carries; and the answer is always JSON that names the same id.

#include "bridge/bridge_message.h"
#include "fuzz_check.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto call = tarnwick::bridge::parseBridgeCall(text);
    std::string answer;
    if (call.error) {
        answer = tarnwick::bridge::encodeError(call.id, *call.error);
    } else {
        FUZZ_CHECK(call.id.is_number() || call.id.is_string());
        FUZZ_CHECK(call.args.is_array());
        // The page's own texts come back in results; bytes that are not UTF-8 must not fail the answer.
        tarnwick::OrderedJson echoed = {{"op", call.op}, {"args", call.args}};
        answer = tarnwick::bridge::encodeResult(call.id, echoed);
    }
    auto parsed = tarnwick::Json::parse(answer, nullptr, false);
    FUZZ_CHECK(parsed.is_object());
    FUZZ_CHECK(parsed.contains("id"));
    // Texts the parser accepted are UTF-8, so the id comes back as sent (a float may come back as its nearest).
    if (!call.id.is_null() && !call.id.is_number_float()) FUZZ_CHECK(parsed["id"] == call.id);
    (void)tarnwick::bridge::encodeEvent(call.op, call.args);
    return 0;
}
