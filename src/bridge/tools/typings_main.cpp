// Prints one of the interface's generated typings:
//   tarnwick-bridge-typings operations > frontend/src/bridge/operations.ts
//   tarnwick-bridge-typings records > frontend/src/bridge/records.ts
//   tarnwick-bridge-typings events > frontend/src/bridge/events.ts
// Without an argument it prints operations.ts.

#include "bridge/event_table.h"
#include "bridge/operation_table.h"
#include "bridge/typings.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    using namespace tarnwick::bridge;
    std::string_view which = argc > 1 ? argv[1] : "operations";
    std::string text;
    if (which == "operations") {
        text = operationTypings(operationTable());
    } else if (which == "records") {
        text = recordTypings(operationTable(), eventTable());
    } else if (which == "events") {
        text = eventTypings(eventTable());
    } else {
        std::fprintf(stderr, "usage: tarnwick-bridge-typings [operations|records|events]\n");
        return 2;
    }
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
