#pragma once
// The bytes a folder's files take, as a copy or an upload of the folder would carry them.

#include "core/result.h"

#include <cstdint>
#include <filesystem>

namespace tarnwick {

// The sizes of the regular files below `folder`; symbolic links are not counted and linked folders not entered.
Result<std::int64_t> directorySize(const std::filesystem::path& folder);

}  // namespace tarnwick
