#pragma once
// frontend/src/bridge/operations.ts as the table of operations describes it.

#include "bridge/operation_table.h"

#include <span>
#include <string>

namespace tarnwick::bridge {

std::string operationTypings(std::span<const Operation> operations);

}  // namespace tarnwick::bridge
