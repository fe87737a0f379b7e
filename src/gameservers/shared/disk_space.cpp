/*
 * Measures the volume under a path that may not exist yet by climbing to the nearest existing
 * folder. It then derives the used bytes, the percentage and the low-space flag from the machine's
 * volume usage.
 */
#include "gameservers/shared/disk_space.h"

#include "core/text.h"

#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

Result<DiskSpaceInfo> getDiskSpaceInfo(const fs::path& path, const fs::path& defaultPath,
                                       const MachineResources& machine) {
    // A blank or whitespace-only path falls back to defaultPath.
    const fs::path given = text::trim(path.string()).empty() ? defaultPath : path;
    std::error_code ec;
    // lexically_normal removes "." and ".." textually, so "/srv/a/../b" is measured as "/srv/b"
    // even when "a" is a link.
    const fs::path absolute = fs::absolute(given, ec).lexically_normal();
    if (ec) return wrapError("resolve disk path", makeError(ec.message()));

    fs::path measured = absolute;
    while (true) {
        auto status = fs::status(measured, ec);
        if (!ec && fs::is_directory(status)) break;
        // An existing file is measured at its folder. A missing path or a status error climbs one
        // level instead: "/srv/new/world" with only "/srv" existing is measured at "/srv".
        if (!ec && fs::exists(status)) {
            measured = measured.parent_path();
            break;
        }
        // The root has no relative path; reaching it without finding anything that exists ends the
        // climb with an error.
        if (!measured.has_relative_path()) return errorf("disk path does not exist: {}", given.string());
        measured = measured.parent_path();
    }

    auto usage = machine.volumeUsage(measured);
    if (!usage) return wrapError("read disk usage", usage.error());
    DiskSpaceInfo info;
    info.Path = absolute.string();
    info.MountPath = measured.string();
    info.TotalBytes = usage->totalBytes;
    info.FreeBytes = usage->freeBytes;
    // Guards against free exceeding total, which would wrap the unsigned subtraction.
    info.UsedBytes = usage->totalBytes > usage->freeBytes ? usage->totalBytes - usage->freeBytes : 0;
    // A zero total gives 0% instead of dividing by zero.
    info.UsedPercent = usage->totalBytes ? static_cast<double>(info.UsedBytes) * 100.0 / usage->totalBytes : 0;
    info.ThresholdBytes = kLowDiskSpaceThreshold;
    // Strictly below: exactly 2 GiB free (2147483648 bytes) is not low.
    info.LowSpace = info.FreeBytes < kLowDiskSpaceThreshold;
    return info;
}

Status ensureMinimumGameServerDiskSpace(const fs::path& path, const MachineResources& machine) {
    // The path is passed as its own default, so no other folder is substituted for a blank one.
    auto info = getDiskSpaceInfo(path, path, machine);
    if (!info) return info.error();
    if (info->LowSpace) return errorf("DISK_SPACE_LOW: free={} threshold={}", info->FreeBytes, info->ThresholdBytes);
    return {};
}

}  // namespace tarnwick
