#pragma once
// The one table of the operations the interface may call: for each its name, its parameters (name and
// TypeScript type, records by their described names), its TypeScript result type and the handler that decodes the positional arguments, calls App
// and encodes the result. The bridge dispatches through it and frontend/src/bridge/operations.ts is generated
// from it (tarnwick-bridge-typings), so the two cannot drift apart.
//
// Results: operations without a value answer null; records use their JSON forms, minus every secret (see
// page_records.h).

#include "bridge/bridge_state.h"
#include "bridge/operation_args.h"

#include <span>
#include <string_view>
#include <vector>

namespace tarnwick {
class App;
}

namespace tarnwick::bridge {

struct Operation {
    std::string_view name;
    std::vector<OperationParam> params;
    TsType resultType;
    Result<OrderedJson> (*handler)(App& app, const OperationArgs& args);
};

std::span<const Operation> operationTable();
const Operation* findOperation(std::string_view name);

// Runs one call: an unknown name or a wrong argument count or type is an error, as is the operation's own.
Result<OrderedJson> callOperation(App& app, std::string_view name, const Json& args);

// The bridge's handler for App's operations.
CallHandler appOperations(App& app);

}  // namespace tarnwick::bridge
