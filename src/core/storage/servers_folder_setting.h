#pragma once
// The user's servers folder setting ("gameServersDirectory") in the form it is stored in.

#include "core/result.h"

#include <string>
#include <string_view>

namespace tarnwick {

// Blank stays blank; anything else becomes absolute and cleaned, and the folder is created when missing (a folder
// made here gets 0755; one that exists keeps its mode).
Result<std::string> normalizeGameServersDirectory(std::string_view folder);

}  // namespace tarnwick
