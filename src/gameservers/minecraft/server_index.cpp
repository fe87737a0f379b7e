/*
 * Reads and writes the JSON index of local servers and decides which per-run state survives. A
 * load resets the process fields to a stopped state, and cloud-linked records then copy their
 * cloud state over those defaults. A save clears the fields that only hold for one run and sorts
 * the records by creation time before the atomic write.
 */
#include "gameservers/minecraft/server_index.h"

#include "core/file_io.h"
#include "gameservers/shared/atomic_json_file.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tarnwick {

namespace {

bool cloudStatusIsRunning(std::string_view status) {
    constexpr std::array<std::string_view, 4> running = {"running", "starting", "stopping", "restarting"};
    return std::find(running.begin(), running.end(), status) != running.end();
}

}  // namespace

Result<std::optional<std::vector<MinecraftServer>>> readServerIndex(const std::filesystem::path& indexPath) {
    auto bytes = fileio::readFileIfExists(indexPath, fileio::kLargeFileLimit);
    if (!bytes) return bytes.error();
    // A missing file gives a successful result holding nullopt, which callers can tell apart from
    // a file that parses to an empty array.
    if (!*bytes) return std::optional<std::vector<MinecraftServer>>{};
    auto parsed = parseJson(**bytes);
    if (!parsed) return parsed.error();
    if (!parsed->is_array()) return errorf("expected a JSON array of servers, got {}", parsed->type_name());
    auto servers = decodeRecordList<MinecraftServer>(*parsed);
    if (!servers) return servers.error();
    return std::optional<std::vector<MinecraftServer>>{std::move(*servers)};
}

void applyCloudServerState(MinecraftServer& server) {
    // Running also counts the cloud statuses "starting", "stopping" and "restarting". Ready needs
    // status "running", readiness "ready" and a running tunnel. Example: status "starting" gives
    // Running true, Ready false and stage "starting".
    server.Running = server.CloudActualState == "running" || cloudStatusIsRunning(server.CloudStatus);
    server.Ready =
        server.CloudStatus == "running" && server.CloudReadinessState == "ready" && server.CloudTunnelState == "running";
    server.StartupStage = server.CloudStatus.empty() ? "stopped" : server.CloudStatus;
}

void resetLoadedServerState(MinecraftServer& server) {
    // A record saved without lastUsedAt takes its updatedAt, so the field is filled whenever
    // updatedAt is.
    if (server.LastUsedAt.empty()) server.LastUsedAt = server.UpdatedAt;
    server.Running = false;
    server.Ready = false;
    server.StartupStage = "stopped";
    server.StartupProgress = 0;
    server.Recovered = false;
    server.PortForwarding = false;
    server.ExternalAddress.clear();
    server.PortForwardError.clear();
    // Cloud mirroring runs last, so it overrides the stopped defaults set just above.
    if (server.cloudLinked()) applyCloudServerState(server);
}

void sortServersByCreation(std::vector<MinecraftServer>& servers) {
    std::sort(servers.begin(), servers.end(), [](const MinecraftServer& a, const MinecraftServer& b) {
        // The timestamps are compared as strings. The id tie-break makes the order total, so
        // records with equal stamps are always saved in the same order.
        if (a.CreatedAt != b.CreatedAt) return a.CreatedAt < b.CreatedAt;
        return a.ID < b.ID;
    });
}

// `servers` is taken by value, so clearing the run-only fields changes only this copy and leaves
// the caller's records untouched.
Status writeServerIndex(const std::filesystem::path& indexPath, std::vector<MinecraftServer> servers) {
    for (auto& server : servers) {
        server.Recovered = false;
        server.PortForwarding = false;
        server.ExternalAddress.clear();
        server.PortForwardError.clear();
    }
    sortServersByCreation(servers);
    return writeJSONAtomic(indexPath, encodeRecordList(servers), std::filesystem::perms(0700));
}

}  // namespace tarnwick
