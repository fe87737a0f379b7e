// Prints frontend/src/bridge/operations.ts from the table of operations:
//   tarnwick-bridge-typings > frontend/src/bridge/operations.ts

#include "bridge/operation_table.h"
#include "bridge/typings.h"

#include <cstdio>

int main() {
    std::string text = tarnwick::bridge::operationTypings(tarnwick::bridge::operationTable());
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
