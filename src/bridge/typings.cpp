#include "bridge/typings.h"

#include <fmt/format.h>

namespace tarnwick::bridge {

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
            params += fmt::format("{}: {}", param.name, param.type);
        }
        out += fmt::format("  {}({}): {};\n", op.name, params, op.resultType);
    }
    out +=
        "}\n"
        "\n"
        "export type OperationName = keyof Operations;\n";
    return out;
}

}  // namespace tarnwick::bridge
