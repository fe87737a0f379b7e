/*
 * Turns the machine's byte totals into whole-MiB figures: a heap ceiling for a server, a ladder of
 * choices up to it and a recommended choice.
 */
#include "gameservers/minecraft/memory_info.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarnwick {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::array<std::int64_t, 15> kMemorySteps = {1024,  2048,  3072,  4096,  6144,  8192,  12288, 16384,
                                                       20480, 24576, 32768, 49152, 65536, 98304, 131072};

}  // namespace

MinecraftMemoryInfo minecraftMemoryInfo(const MemoryTotals& memory) {
    MinecraftMemoryInfo info;
    const std::int64_t totalMb = static_cast<std::int64_t>(memory.totalBytes / kMiB);
    info.TotalMB = static_cast<int>(totalMb);
    info.AvailableMB = static_cast<int>(memory.availableBytes / kMiB);
    // For example, with 10000 MB in total, (10000+512)/1024 = 10 GiB, and 10*75/100 = 7 by integer
    // division, giving 7168 MB; when the figure falls below 1024 it is raised to 1024.
    const std::int64_t maxServer =
        std::max<std::int64_t>((totalMb + 512) / 1024 * 75 / 100 * 1024, kMinimumServerMemoryMB);
    info.MaxServerMB = static_cast<int>(maxServer);

    for (std::int64_t step : kMemorySteps) {
        if (step <= maxServer) info.OptionsMB.push_back(step);
    }
    if (info.OptionsMB.empty()) info.OptionsMB.push_back(kMinimumServerMemoryMB);
    // For 7168 the steps stop at 6144, so 7168 itself is appended as the last choice.
    if (info.OptionsMB.back() != maxServer) info.OptionsMB.push_back(maxServer);

    const std::int64_t ceiling = std::min<std::int64_t>(static_cast<std::int64_t>(memory.totalBytes / (4 * kMiB)), 8192);
    info.RecommendedMB = static_cast<int>(info.OptionsMB.front());
    // Keeps the largest choice at or below the quarter; for 10000 MB the ceiling is 2500 and the
    // recommendation is 2048.
    for (std::int64_t option : info.OptionsMB) {
        if (option <= ceiling) info.RecommendedMB = static_cast<int>(option);
    }
    return info;
}

}  // namespace tarnwick
