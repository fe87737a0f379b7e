#pragma once
// Keeps the folders a game server deletes or opens inside the folder that owns them.

#include "core/result.h"

#include <filesystem>

namespace tarnwick {

// Succeeds only when `path` lies strictly inside `base`, both made absolute and normalised ("a/../b" is "b"); fails
// with "path is outside the managed server directory" otherwise. The base itself counts as outside: a record whose
// folder is the root must never lead to deleting or exposing the whole root. Symbolic links are not resolved, so
// the caller must not follow one out of the base (removing a link removes only the link).
Status ensurePathInside(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace tarnwick
