#pragma once
// The machine's physical memory and the usage of the volume that holds a path: what the local game servers size
// their heap and check their free space by.

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tarnwick {

struct MemoryTotals {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
    bool operator==(const MemoryTotals&) const = default;
};

struct VolumeUsage {
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;  // what an unprivileged user may still write
    bool operator==(const VolumeUsage&) const = default;
};

class MachineResources {
public:
    virtual ~MachineResources() = default;
    virtual Result<MemoryTotals> memory() const = 0;
    // The usage of the volume on which the existing `path` lies.
    virtual Result<VolumeUsage> volumeUsage(const std::filesystem::path& path) const = 0;
};

// The system's figures: /proc/meminfo and statvfs on Linux.
std::shared_ptr<MachineResources> makeSystemMachineResources();

// The contents of /proc/meminfo as totals: "MemTotal" and "MemAvailable" in kB. A kernel without "MemAvailable"
// (before 3.14) gives "MemFree" + "Buffers" + "Cached" in its place. A missing or unreadable "MemTotal" is an error.
Result<MemoryTotals> parseMeminfo(std::string_view content);

}  // namespace tarnwick
