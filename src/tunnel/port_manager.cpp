/*
 * Keeps the forward set in memory behind a shared mutex, and every method takes the lock
 * exclusively except the fallback read in GetPorts. AddPort and GetValidatedPorts first normalize
 * the stored entries and write the result back, so the set stays trimmed, lower-cased and merged
 * between calls. Entries are found by the ID that AddPort generates, and RemovePort and
 * UpdatePortStatus fail with "port not found" for an unknown ID.
 */
#include "tunnel/port_manager.h"

#include "core/log.h"
#include "core/text.h"

#include <mutex>

namespace tarnwick {

Result<ForwardConfig> PortManager::AddPort(std::string_view protocol, int serverPort, int clientPort,
                                           std::string_view clientHost, std::string_view processName) {
    std::unique_lock lock(mu_);
    // A conflict already in the stored set fails the add before the new entry is looked at; the
    // stored set is left as it was in that case.
    auto normalized = normalizeForwardConfigs(ports_);
    if (!normalized) return normalized.error();
    ports_ = std::move(*normalized);

    ForwardConfig entry;
    entry.Protocol = text::toLower(text::trim(protocol));
    entry.ServerPort = serverPort;
    entry.ClientHost = text::trim(clientHost);
    entry.ClientPort = clientPort;
    entry.ProcessName = std::string(processName);

    // Matching uses the same trim and lower-casing as normalization, so " TCP " with port 25565
    // finds a stored "tcp" 25565 entry. The same target returns that entry with its ID unchanged.
    for (auto& existing : ports_) {
        if (existing.Protocol != entry.Protocol || existing.ServerPort != entry.ServerPort) continue;
        if (existing.ClientHost != entry.ClientHost || existing.ClientPort != entry.ClientPort) {
            return errorf("{} port {} already forwards to {}:{}", existing.Protocol, existing.ServerPort,
                          existing.ClientHost, existing.ClientPort);
        }
        if (existing.ProcessName.empty()) existing.ProcessName = entry.ProcessName;
        return existing;
    }
    // Only new entries are validated, and only after the duplicate check. The ID is assigned once
    // validation passed, so a rejected entry leaves the set unchanged.
    if (auto valid = validateForwardConfig(entry); !valid) return wrapError("invalid forward", valid.error());
    entry.ID = generateID();
    ports_.push_back(entry);
    return entry;
}

Status PortManager::RemovePort(std::string_view id) {
    std::unique_lock lock(mu_);
    auto it = std::find_if(ports_.begin(), ports_.end(), [&](const ForwardConfig& p) { return p.ID == id; });
    if (it == ports_.end()) return makeError("port not found");
    ports_.erase(it);
    return {};
}

Result<std::vector<ForwardConfig>> PortManager::GetValidatedPorts() {
    std::unique_lock lock(mu_);
    auto normalized = normalizeForwardConfigs(ports_);
    if (!normalized) return normalized.error();
    ports_ = *normalized;
    return ports_;
}

// Never fails: when normalization reports an error, it logs it and returns the stored list as it
// is, read under a shared lock taken after the exclusive one was released.
std::vector<ForwardConfig> PortManager::GetPorts() {
    auto validated = GetValidatedPorts();
    if (validated) return std::move(*validated);
    logf("[PORTS] Invalid forwarding configuration: {}", validated.errorText());
    std::shared_lock lock(mu_);
    return ports_;
}

Status PortManager::UpdatePortStatus(std::string_view id, bool active) {
    std::unique_lock lock(mu_);
    for (auto& port : ports_) {
        if (port.ID == id) {
            port.Active = active;
            return {};
        }
    }
    return makeError("port not found");
}

void PortManager::ClearPorts() {
    std::unique_lock lock(mu_);
    ports_.clear();
    logf("[PORTS] All ports cleared");
}

}  // namespace tarnwick
