#include "bridge/typings.h"

#include <fmt/format.h>

namespace tarnwick::bridge {

namespace {

void describe(const TsType& type, TypeScriptRecords& records) {
    if (type.record) type.record(records);
}

}  // namespace

std::string operationTypings(std::span<const Operation> operations) {
    std::string out =
        "// Generated from the client's table of operations by `tarnwick-bridge-typings`. Do not edit: change the "
        "table in\n"
        "// src/bridge/operation_table.cpp and regenerate (a test keeps the two equal).\n"
        "import type * as R from './records';\n"
        "\n"
        "export interface Operations {\n";
    for (const auto& op : operations) {
        std::string params;
        for (const auto& param : op.params) {
            if (!params.empty()) params += ", ";
            params += fmt::format("{}: {}", param.name, param.type.text);
        }
        out += fmt::format("  {}({}): {};\n", op.name, params, op.resultType.text);
    }
    out +=
        "}\n"
        "\n"
        "export type OperationName = keyof Operations;\n";
    return out;
}

std::string recordTypings(std::span<const Operation> operations, std::span<const BridgeEventType> events) {
    TypeScriptRecords records;
    for (const auto& op : operations) {
        for (const auto& param : op.params) describe(param.type, records);
        describe(op.resultType, records);
    }
    for (const auto& event : events) describe(event.payload, records);
    return "// Generated from the records' descriptions (their mapRecord functions) by `tarnwick-bridge-typings`. Do "
           "not edit:\n"
           "// change the description and regenerate (a test keeps the two equal). Members the client leaves out when "
           "empty are\n"
           "// optional. Token values never reach the page, so no record here carries one.\n"
           "\n" +
           records.text();
}

std::string eventTypings(std::span<const BridgeEventType> events) {
    std::string out =
        "// Generated from the client's table of events by `tarnwick-bridge-typings`. Do not edit: change the table "
        "in\n"
        "// src/bridge/event_table.cpp and regenerate (a test keeps the two equal).\n";
    std::string pageOwn;
    for (const auto& event : events) {
        if (event.pageOwn) pageOwn += (pageOwn.empty() ? "" : ", ") + fmt::format("\"{}\"", event.name);
    }
    if (!pageOwn.empty()) out += "// The page's own, emitted inside the page and never by the client: " + pageOwn + ".\n";
    out +=
        "import type * as R from './records';\n"
        "\n"
        "export interface BridgeEvents {\n";
    for (const auto& event : events) out += fmt::format("  '{}': {};\n", event.name, event.payload.text);
    out +=
        "}\n"
        "\n"
        "export type EventName = keyof BridgeEvents;\n";
    return out;
}

}  // namespace tarnwick::bridge
