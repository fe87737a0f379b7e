#pragma once
// A JSON request body read field by field. A body that is not an object, a field of another type than the
// endpoint reads, or text over its limit is the client's mistake: each throws ClientError (400 with a code), so no
// handler turns a wrongly typed field into a 500. A field that is absent or null takes the fallback.

#include "http/client_error.h"
#include "http/message.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwickd {

// For integer(): any value JSON can hold, where the endpoint checks the range itself.
inline constexpr std::pair<std::int64_t, std::int64_t> kAnyInteger{std::numeric_limits<std::int64_t>::min(),
                                                                  std::numeric_limits<std::int64_t>::max()};

class JsonFields {
public:
    // The request's body; throws ClientError(400, "INVALID_REQUEST") unless it is a JSON object.
    static JsonFields body(const Request& request);
    // A nested value; `what` names it in error messages ("ports[0]"). Throws unless it is an object.
    JsonFields(const Json& object, std::string what);
    // It may point into itself: neither copied nor moved (a prvalue from body() is elided).
    JsonFields(const JsonFields&) = delete;
    JsonFields& operator=(const JsonFields&) = delete;

    bool has(std::string_view key) const;
    // Text of at most `maxBytes` (FIELD_TOO_LONG beyond).
    std::string text(std::string_view key, std::string fallback, std::size_t maxBytes) const;
    bool flag(std::string_view key, bool fallback) const;
    // An integer within [min, max] (INVALID_REQUEST otherwise, also for 1.5 or "3").
    std::optional<std::int64_t> integer(std::string_view key, std::int64_t min, std::int64_t max) const;
    // The raw value (null when absent), for lists and objects the endpoint walks itself.
    const Json& value(std::string_view key) const;

private:
    struct Owned {};
    JsonFields(Owned, Json owned);
    const Json* find(std::string_view key) const;
    [[noreturn]] void wrongType(std::string_view key, std::string_view expected) const;

    Json owned_;
    const Json* object_;
    std::string what_;
};

}  // namespace tarnwickd
