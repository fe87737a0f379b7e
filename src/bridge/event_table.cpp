/*
 * Builds the list of bridge events once and hands out a span over it. Each entry pairs the wire
 * name with the TypeScript type of its payload. For a record, recordType gives that type and also
 * the way to print the record's interface. Events that carry nothing use the literal "null". Only
 * promo:applied sets the third field, which marks it as emitted inside the page.
 */
#include "bridge/event_table.h"

#include "api/plan_records.h"
#include "app/region_change.h"
#include "connection/connection_events.h"
#include "connection/quickconnect_targets.h"
#include "core/health/api_health.h"
#include "gamedetect/game_status.h"
#include "gameservers/minecraft/minecraft_lifecycle_records.h"
#include "gameservers/minecraft/minecraft_server_records.h"
#include "gameservers/minecraft/plugin_records.h"

#include <vector>

namespace tarnwick::bridge {

std::span<const BridgeEventType> eventTable() {
    // A function-local static, built on the first call and kept for the program's life, so the
    // returned span never dangles. Its initialisation is thread-safe in C++11 and later, so
    // concurrent first calls build it only once.
    static const std::vector<BridgeEventType> events = {
        {"connection:status", recordType<ConnectionStatusEvent>()},
        {"quickconnect:connected", recordType<QuickConnectResult>()},
        {"quickconnect:disconnected", recordType<QuickConnectDisconnected>()},
        {"reconnect:started", recordType<ReconnectStarted>()},
        {"reconnect:tick", recordType<ReconnectTick>()},
        {"reconnect:error", recordType<ReconnectError>()},
        {"reconnect:success", "null"},
        {"reconnect:timeout", "null"},
        {"reconnect:cancelled", "null"},
        {"game:status", recordType<GameStatusEvent>()},
        {"api:health", recordType<APIHealthEvent>()},
        {"app:region-changed", recordType<RegionChange>()},
        {"minecraft-server:progress", recordType<MinecraftServerProgress>()},
        {"minecraft-server:status", recordType<MinecraftServerStatusEvent>()},
        {"minecraft-server:log", recordType<MinecraftServerLogEvent>()},
        {"minecraft-plugin:progress", recordType<MinecraftPluginProgress>()},
        {"promo:applied", recordType<ApplyPromoCodeResponse>(), true},
    };
    return events;
}

}  // namespace tarnwick::bridge
