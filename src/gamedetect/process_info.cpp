/*
 * Writes scanner results as ordered JSON objects, using the same keys in the same order as their
 * record mappings.
 */
#include "gamedetect/process_info.h"

namespace tarnwick {

OrderedJson toJson(const ProcessPort& port) {
    return OrderedJson{{"label", port.Label}, {"protocol", port.Protocol}, {"host", port.Host}, {"port", port.Port}};
}

OrderedJson toJson(const ProcessInfo& process) {
    OrderedJson out;
    out["pid"] = process.PID;
    out["name"] = process.Name;
    out["commandLine"] = process.CommandLine;
    // workingDir and additionalPorts are left out when empty, matching Omit::WhenEmpty in the
    // mapping. StartTime is never written.
    if (!process.WorkingDir.empty()) out["workingDir"] = process.WorkingDir;
    out["detectedHost"] = process.DetectedHost;
    out["detectedPort"] = process.DetectedPort;
    out["gameId"] = process.GameID;
    out["gameName"] = process.GameName;
    if (!process.AdditionalPorts.empty()) {
        OrderedJson ports = OrderedJson::array();
        for (const auto& port : process.AdditionalPorts) ports.push_back(toJson(port));
        out["additionalPorts"] = std::move(ports);
    }
    return out;
}

}  // namespace tarnwick
