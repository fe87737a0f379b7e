/*
 * Turns JSON values that may be numbers, numeric strings or null into 64-bit signed integers,
 * returning an error text instead of throwing. decodeJsonInteger checks the range of a JSON
 * integer. decodeIntOrString and decodeSupportID add strings and null on top of it, and
 * decodeIntSlice reads each element of a list the same way. Every string goes through
 * parseDecimal.
 */
#include "core/records/tolerant_json.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tarnwick {

namespace {

// Accepts base-10 text with an optional sign and nothing else, since the whole text must be
// consumed. For example "+42" gives 42, "12a", " 7" and "" fail as invalid syntax, and
// "9223372036854775808" fails as out of range.
Result<std::int64_t> parseDecimal(const std::string& text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // Only one leading '+' is skipped here, because from_chars itself takes a '-' but not a '+'.
    if (begin != end && *begin == '+') ++begin;
    auto [last, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc::result_out_of_range) return errorf("strconv.ParseInt: parsing {}: value out of range", text);
    if (ec != std::errc() || last != end) return errorf("strconv.ParseInt: parsing \"{}\": invalid syntax", text);
    return value;
}

}  // namespace

Result<std::int64_t> decodeJsonInteger(const Json& value) {
    // A JSON number above the signed maximum is held as unsigned, so 9223372036854775808 is
    // refused here instead of being cast to a negative value. A fraction is neither unsigned nor
    // integer and falls through to the error.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return errorf("{} is out of range ({}..{})", number, std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max());
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return errorf("json: cannot unmarshal {} into Go value of type int", value.type_name());
}

Result<std::int64_t> decodeIntOrString(const Json& value) {
    if (value.is_null()) return std::int64_t{0};
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.empty()) return std::int64_t{0};
        auto parsed = parseDecimal(text);
        if (!parsed) return wrapError("cannot parse string as int", parsed.error());
        return parsed;
    }
    auto number = decodeJsonInteger(value);
    if (!number) return wrapError("cannot unmarshal as int or string", number.error());
    return number;
}

Result<std::vector<std::int64_t>> decodeIntSlice(const Json& value) {
    std::vector<std::int64_t> out;
    if (value.is_null()) return out;
    // An empty array passes all_of and returns an empty vector. A list mixing strings and numbers
    // takes the integer path and fails at its first string.
    if (value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); })) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto parsed = parseDecimal(value[i].get<std::string>());
            if (!parsed) return wrapError(fmt::format("cannot parse string as int at index {}", i), parsed.error());
            out.push_back(*parsed);
        }
        return out;
    }
    if (value.is_array()) {
        for (const auto& item : value) {
            auto number = decodeJsonInteger(item);
            if (!number) return wrapError("cannot unmarshal as []int or []string", number.error());
            out.push_back(*number);
        }
        return out;
    }
    return errorf("cannot unmarshal as []int or []string: json: cannot unmarshal {} into Go value of type []int",
                  value.type_name());
}

Result<std::int64_t> decodeSupportID(const Json& value) {
    // is_number_integer also holds for unsigned values, so the range check in decodeJsonInteger
    // still applies.
    if (value.is_number_integer()) return decodeJsonInteger(value);
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.empty()) return std::int64_t{0};
        return parseDecimal(text);
    }
    if (value.is_null()) return std::int64_t{0};
    return errorf("json: cannot unmarshal {} into Go value of type int64", value.type_name());
}

}  // namespace tarnwick
