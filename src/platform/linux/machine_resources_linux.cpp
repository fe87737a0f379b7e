/*
 * Measures the machine for MachineResources: memory totals come from /proc/meminfo through
 * parseMeminfo, which keeps each "Key: number [kB]" line as bytes, and volume sizes come from
 * statvfs.
 */
#include "core/file_io.h"
#include "core/text.h"
#include "platform/machine_resources.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace tarnwick {

namespace {

// "MemTotal:       16314124 kB" → 16314124 × 1024; a line in another shape gives nothing.
std::optional<std::uint64_t> meminfoBytes(std::string_view rest) {
    std::string value = text::trim(rest);
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end == value.data()) return std::nullopt;
    std::string unit = text::trim(std::string_view(end, static_cast<std::size_t>(value.data() + value.size() - end)));
    if (unit == "kB") {
        // Scaling by 1024 would overflow above UINT64_MAX / 1024, so such a line is skipped.
        if (number > UINT64_MAX / 1024) return std::nullopt;
        return number * 1024;
    }
    // Unitless counts such as HugePages_Total are kept as they are.
    if (unit.empty()) return number;
    return std::nullopt;
}

class LinuxMachineResources final : public MachineResources {
public:
    Result<MemoryTotals> memory() const override {
        auto content = fileio::readFileIfExists("/proc/meminfo", fileio::kSmallFileLimit);
        if (!content) return content.error();
        if (!content.value()) return makeError("/proc/meminfo does not exist");
        return parseMeminfo(**content);
    }

    Result<VolumeUsage> volumeUsage(const std::filesystem::path& path) const override {
        struct statvfs info {};
        if (::statvfs(path.c_str(), &info) != 0) return errorf("statvfs {}: {}", path.string(), std::strerror(errno));
        // Block counts are in units of f_frsize; a zero there falls back to f_bsize.
        const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
        // f_bavail leaves out blocks reserved for the superuser, so the free figure is what an
        // ordinary process can use.
        return VolumeUsage{static_cast<std::uint64_t>(info.f_blocks) * unit,
                           static_cast<std::uint64_t>(info.f_bavail) * unit};
    }
};

}  // namespace

Result<MemoryTotals> parseMeminfo(std::string_view content) {
    std::map<std::string, std::uint64_t, std::less<>> values;
    for (const auto& line : text::split(content, '\n')) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (auto bytes = meminfoBytes(std::string_view(line).substr(colon + 1))) {
            // emplace keeps the first value when a key appears twice.
            values.emplace(text::trim(std::string_view(line).substr(0, colon)), *bytes);
        }
    }
    auto total = values.find("MemTotal");
    if (total == values.end()) return makeError("MemTotal missing from /proc/meminfo");
    MemoryTotals totals{total->second, 0};
    if (auto available = values.find("MemAvailable"); available != values.end()) {
        totals.availableBytes = available->second;
    } else {
        for (const char* key : {"MemFree", "Buffers", "Cached"}) {
            if (auto it = values.find(key); it != values.end()) totals.availableBytes += it->second;
        }
    }
    return totals;
}

std::shared_ptr<MachineResources> makeSystemMachineResources() { return std::make_shared<LinuxMachineResources>(); }

}  // namespace tarnwick
