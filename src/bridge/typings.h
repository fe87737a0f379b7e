#pragma once
// frontend/src/bridge/operations.ts, records.ts and events.ts as the table of operations, the records'
// descriptions and the table of events give them.

#include "bridge/event_table.h"
#include "bridge/operation_table.h"

#include <span>
#include <string>

namespace tarnwick::bridge {

std::string operationTypings(std::span<const Operation> operations);
// Every record the operations and events name, and every record those name.
std::string recordTypings(std::span<const Operation> operations, std::span<const BridgeEventType> events);
std::string eventTypings(std::span<const BridgeEventType> events);

}  // namespace tarnwick::bridge
