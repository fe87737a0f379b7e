// The service API's request bodies on any bytes: a body read field by field as the endpoints read it either gives
// values within their limits or a client error (400 with a code). Any other exception would be a 500 and, off
// the request's thread, the end of tarnwickd; libFuzzer reports it as a crash.

#include "api/field_limits.h"
#include "api/json_fields.h"
#include "api/token_request.h"
#include "fuzz_check.h"
#include "http/client_error.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace {

using tarnwickd::ClientError;
using tarnwickd::JsonFields;

// Each read an endpoint may make of a field, one at a time: a wrong type is the client's error.
void readEveryWay(const JsonFields& fields, const std::string& key) {
    try {
        auto text = fields.text(key, "", tarnwickd::kMaxNameBytes);
        FUZZ_CHECK(text.size() <= tarnwickd::kMaxNameBytes);
    } catch (const ClientError& e) {
        FUZZ_CHECK(e.status() == 400);
    }
    try {
        (void)fields.flag(key, false);
    } catch (const ClientError& e) {
        FUZZ_CHECK(e.status() == 400);
    }
    try {
        auto number = fields.integer(key, 0, 65535);
        FUZZ_CHECK(!number || (*number >= 0 && *number <= 65535));
        (void)fields.integer(key, tarnwickd::kAnyInteger.first, tarnwickd::kAnyInteger.second);
    } catch (const ClientError& e) {
        FUZZ_CHECK(e.status() == 400);
    }
    const tarnwickd::Json& value = fields.value(key);
    if (value.is_object()) {
        try {
            JsonFields nested(value, key);
            for (const auto& item : value.items()) readEveryWay(nested, item.key());
        } catch (const ClientError& e) {
            FUZZ_CHECK(e.status() == 400);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnwickd::Request request;
    request.method = "POST";
    request.body.assign(reinterpret_cast<const char*>(data), size);
    try {
        auto body = JsonFields::body(request);
        if (body.value("ports").is_object() || body.value("ports").is_array() || body.has("duration")) {
            auto duration = tarnwickd::parseTokenDuration(body.text("duration", "24h", tarnwickd::kMaxNameBytes));
            FUZZ_CHECK(!duration || *duration > 0);
            auto ports = tarnwickd::requestedPorts(body.value("ports"));
            if (auto* grants = std::get_if<std::vector<tarnwickd::PortGrant>>(&ports)) {
                FUZZ_CHECK(!grants->empty());
                for (const auto& grant : *grants) {
                    FUZZ_CHECK(grant.protocol == "tcp" || grant.protocol == "udp");
                    FUZZ_CHECK(grant.port == 0 || (grant.port >= 1024 && grant.port <= 65535));
                }
            }
        }
        auto parsed = request.jsonBody();
        FUZZ_CHECK(parsed && parsed->is_object());
        for (const auto& item : parsed->items()) readEveryWay(body, item.key());
    } catch (const ClientError& e) {
        FUZZ_CHECK(e.status() == 400);
    }
    return 0;
}
