#pragma once
// One file copied in 1 MiB chunks, with a call per written chunk so a caller can show progress.

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace tarnwick {

inline constexpr std::size_t kFileCopyChunk = std::size_t{1} << 20;

// Creates the target's folder (0755) and the target with `mode` (or truncates it), copies the source, calls
// `onChunk` with each written chunk's size, and flushes the target to disk. Only a regular file is copied.
Status copyMinecraftFile(const std::filesystem::path& source, const std::filesystem::path& target,
                         std::filesystem::perms mode, const std::function<void(std::int64_t)>& onChunk);

}  // namespace tarnwick
