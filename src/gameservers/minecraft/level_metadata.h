#pragma once
// The three facts the client takes from a world's level.dat, a gzip-compressed NBT document: the level's name
// (Data.LevelName), the game version that last saved it (Data.Version.Name) and its data version
// (Data.DataVersion). The document is streamed; everything else is skipped, never built into a tree.

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarnwick {

struct LevelMetadata {
    std::string levelName;
    std::string versionName;
    std::int32_t dataVersion = 0;
};

// Compounds and lists nest no deeper than this (the game's own limit); a deeper file is refused rather than
// followed down the stack.
inline constexpr int kMaxNbtDepth = 512;

Result<LevelMetadata> readLevelMetadata(const std::filesystem::path& path);

}  // namespace tarnwick
