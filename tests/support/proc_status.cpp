/*
 * Scans /proc/PID/status for the first line that starts with the name and a colon, and returns the
 * integer after it, or -1.
 */
#include "support/proc_status.h"

#include <fstream>
#include <sstream>

namespace tarnwick::testing {

std::int64_t procStatus(int pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        // The colon keeps "Vm" from matching "VmRSS".
        if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
        std::istringstream value(line.substr(name.size() + 1));
        std::int64_t number = -1;
        value >> number;
        return number;
    }
    return -1;
}

}  // namespace tarnwick::testing
