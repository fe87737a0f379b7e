#pragma once
// The small pieces every part of the operation table is written with: decoding positional arguments, turning
// App's results into the page's JSON.

#include "bridge/operation_table.h"
#include "core/records/record_mapping.h"

#include <tuple>
#include <vector>

namespace tarnwick::bridge::ops {

using Reply = Result<OrderedJson>;

inline Reply done(const Status& status) {
    if (!status) return status.error();
    return OrderedJson(nullptr);
}

template <class T, class Encode>
Reply reply(Result<T> result, Encode encode) {
    if (!result) return result.error();
    return OrderedJson(encode(*result));
}

template <class T, class Encode>
OrderedJson listOf(const std::vector<T>& items, Encode encode) {
    OrderedJson out = OrderedJson::array();
    for (const auto& item : items) out.push_back(encode(item));
    return out;
}

// Decodes the arguments as the given types and hands them to `f`.
template <class... T, class F>
Reply with(const OperationArgs& args, F f) {
    auto values = args.read<T...>();
    if (!values) return values.error();
    return std::apply(f, std::move(*values));
}

inline const auto asRecord = [](const auto& value) { return encodeRecord(value); };
inline const auto asValue = [](const auto& value) { return OrderedJson(value); };
template <class Encode>
auto listWith(Encode encode) {
    return [encode](const auto& items) { return listOf(items, encode); };
}

}  // namespace tarnwick::bridge::ops

namespace tarnwick::bridge {
// The local Minecraft servers' operations (operation_table_minecraft.cpp).
std::vector<Operation> minecraftServerOperations();
}  // namespace tarnwick::bridge
