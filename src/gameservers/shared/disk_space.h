#pragma once
// The free space of the volume that will hold a game server's folder, and the check made before a server is
// created there.

#include "core/records/record_mapping.h"
#include "platform/machine_resources.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick {

// Below this, a volume counts as low on space: a server with its world and runtime needs a few gigabytes.
inline constexpr std::uint64_t kLowDiskSpaceThreshold = std::uint64_t{2} << 30;

struct DiskSpaceInfo {
    std::string Path;       // the absolute path asked about
    std::string MountPath;  // the nearest existing folder, which was measured
    std::uint64_t TotalBytes = 0;
    std::uint64_t FreeBytes = 0;
    std::uint64_t UsedBytes = 0;
    double UsedPercent = 0;
    bool LowSpace = false;
    std::uint64_t ThresholdBytes = 0;

    static constexpr std::string_view kRecordName = "DiskSpaceInfo";
    bool operator==(const DiskSpaceInfo&) const = default;
};
template <class Map>
void mapRecord(Map& m, DiskSpaceInfo& r) {
    m.text("path", r.Path);
    m.text("mountPath", r.MountPath);
    m.number("totalBytes", r.TotalBytes);
    m.number("freeBytes", r.FreeBytes);
    m.number("usedBytes", r.UsedBytes);
    m.real("usedPercent", r.UsedPercent);
    m.flag("lowSpace", r.LowSpace);
    m.number("thresholdBytes", r.ThresholdBytes);
}

// The usage of the volume that holds `path` (blank: `defaultPath`). A path that does not exist yet is measured at
// its nearest existing parent folder (an existing file at its folder); "path" stays the absolute path asked about.
Result<DiskSpaceInfo> getDiskSpaceInfo(const std::filesystem::path& path, const std::filesystem::path& defaultPath,
                                       const MachineResources& machine);

// "DISK_SPACE_LOW: free=<bytes> threshold=<bytes>" when the volume of `path` is low on space.
Status ensureMinimumGameServerDiskSpace(const std::filesystem::path& path, const MachineResources& machine);

}  // namespace tarnwick
