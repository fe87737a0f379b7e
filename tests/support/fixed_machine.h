#pragma once
// A machine with 16 GiB of memory (8 free) and a 100 GiB disk (50 free): the local game servers' sizes and checks
// without the test machine's own figures.

#include "platform/machine_resources.h"

#include <cstdint>

namespace tarnwick::testing {

inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

class FixedMachine final : public MachineResources {
public:
    Result<MemoryTotals> memory() const override { return MemoryTotals{16 * kGiB, 8 * kGiB}; }
    Result<VolumeUsage> volumeUsage(const std::filesystem::path&) const override {
        return VolumeUsage{100 * kGiB, 50 * kGiB};
    }
};

}  // namespace tarnwick::testing
