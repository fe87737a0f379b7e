#pragma once
// A folder tree copied for an import or a backup, with progress in bytes.

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace tarnwick {

using CopyProgress = std::function<void(std::int64_t copied, std::int64_t total)>;

// Copies `source` to `target`: folders with their permission bits, regular files with theirs and their
// modification time, reporting (copied, total) after every written chunk. Symbolic links are skipped and linked
// folders not entered; so are FIFOs, sockets and devices, which a copy could block on or not reproduce. The first
// error stops the copy.
Status copyDirectory(const std::filesystem::path& source, const std::filesystem::path& target,
                     const CopyProgress& progress);

}  // namespace tarnwick
