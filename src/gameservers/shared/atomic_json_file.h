#pragma once
// The game servers' JSON files (the Minecraft index and manifests, the managed servers' state) are replaced whole,
// so a crash or a full disk never leaves one half-written.

#include "core/json.h"

#include <filesystem>

namespace tarnwick {

// Creates the parent folder with `folderMode` when missing, then writes the value with two-space indentation and no
// final newline to a temporary file beside the target, flushes it and renames it over the target. On failure the
// target is as it was and the temporary file is gone.
Status writeJSONAtomic(const std::filesystem::path& path, const OrderedJson& value,
                       std::filesystem::perms folderMode = std::filesystem::perms(0700));

}  // namespace tarnwick
