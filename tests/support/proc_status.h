#pragma once
// Figures of a running process from /proc/PID/status: "Threads", and the memory lines in kB ("VmRSS", "VmHWM").

#include <cstdint>
#include <string>

namespace tarnwick::testing {

// The number on the line `name` of the process's status, or -1 when the process or the line is not there.
std::int64_t procStatus(int pid, const std::string& name);

}  // namespace tarnwick::testing
