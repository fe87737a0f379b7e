#include "bridge/event_table.h"

#include "api/plan_records.h"
#include "app/region_change.h"
#include "connection/connection_events.h"
#include "connection/quickconnect_targets.h"
#include "core/health/api_health.h"
#include "gamedetect/game_status.h"

#include <vector>

namespace tarnwick::bridge {

std::span<const BridgeEventType> eventTable() {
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
        {"promo:applied", recordType<ApplyPromoCodeResponse>(), true},
    };
    return events;
}

}  // namespace tarnwick::bridge
