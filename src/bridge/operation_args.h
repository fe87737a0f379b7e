#pragma once
// The positional arguments of one call, decoded into the C++ types of the operation's parameters. A wrong
// argument names the operation, the argument's position and its parameter:
//   "Login: argument 1 (email) must be a string".

#include "api/relay_records.h"
#include "api/session_api.h"
#include "app/app.h"
#include "core/json.h"
#include "core/records/record_typescript.h"
#include "core/storage/records.h"
#include "gamedetect/custom_profile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tarnwick::bridge {

// A type as TypeScript writes it; for a record, also how its interface is printed (core/records/record_typescript.h).
struct TsType {
    TsType(const char* text) : text(text) {}
    std::string text;
    std::string_view (*record)(TypeScriptRecords& records) = nullptr;
};

// "R.Name" plus `suffix` ("[]", " | null") for a described record.
template <class T>
TsType recordType(std::string_view suffix = "") {
    TsType type("");
    type.text = "R." + std::string(T::kRecordName) + std::string(suffix);
    type.record = [](TypeScriptRecords& records) { return records.add<T>(); };
    return type;
}

struct OperationParam {
    std::string_view name;
    TsType type;
};

// One decoder per parameter type. The error text completes "argument N (name) ...".
Status decodeArgument(const Json& value, std::string& out);
Status decodeArgument(const Json& value, std::int64_t& out);
Status decodeArgument(const Json& value, int& out);
Status decodeArgument(const Json& value, std::vector<PortSpec>& out);
Status decodeArgument(const Json& value, APIFindAvailablePortsRequest& out);
Status decodeArgument(const Json& value, UpdateSettings& out);
Status decodeArgument(const Json& value, CustomForwardProfile& out);
Status decodeArgument(const Json& value, QueryParams& out);
Status decodeArgument(const Json& value, QuickConnectOptions& out);
Status decodeArgument(const Json& value, CreatePaperServerRequest& out);
Status decodeArgument(const Json& value, UpdateMinecraftServerSettingsRequest& out);

class OperationArgs {
public:
    // `args` is an array with one value per parameter (the caller checked the count).
    OperationArgs(std::string_view op, std::span<const OperationParam> params, const Json& args)
        : op_(op), params_(params), args_(args) {}

    // Every argument in order, as the given types.
    template <class... T>
    Result<std::tuple<T...>> read() const {
        std::tuple<T...> values;
        std::optional<Error> error;
        readEach(values, error, std::index_sequence_for<T...>{});
        if (error) return *error;
        return values;
    }

private:
    template <class Tuple, std::size_t... I>
    void readEach(Tuple& values, std::optional<Error>& error, std::index_sequence<I...>) const {
        ((error ? void() : readOne(I, std::get<I>(values), error)), ...);
    }
    template <class T>
    void readOne(std::size_t index, T& out, std::optional<Error>& error) const {
        if (auto decoded = decodeArgument(args_.at(index), out); !decoded) {
            error = argumentError(index, decoded.errorText());
        }
    }
    Error argumentError(std::size_t index, std::string_view problem) const;

    std::string_view op_;
    std::span<const OperationParam> params_;
    const Json& args_;
};

}  // namespace tarnwick::bridge
