#pragma once
// Figures of a running process from procfs: resident memory and CPU time (every thread, user and system).

#include <sys/types.h>

#include <optional>

namespace tarnwick::bench {

// VmRSS in kilobytes.
std::optional<double> residentKilobytes(pid_t pid);
// utime + stime in seconds.
std::optional<double> cpuSeconds(pid_t pid);

}  // namespace tarnwick::bench
