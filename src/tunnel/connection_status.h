#pragma once
// The tunnel's state as the interface sees it.

#include "core/records/record_mapping.h"

#include <cstdint>
#include <string>

namespace tarnwick {

struct ConnectionStatus {
    bool Connected = false;
    std::string Host;
    int Port = 0;
    std::string Error;
    bool Reconnecting = false;
    int RetryInSeconds = 0;
    // Datagrams the tunnel dropped because no frame carries them (over 65,507 bytes), either way.
    std::int64_t OversizedDatagramsDropped = 0;

    static constexpr std::string_view kRecordName = "ConnectionStatus";
};
template <class Map>
void mapRecord(Map& m, ConnectionStatus& r) {
    m.flag("connected", r.Connected);
    m.text("host", r.Host);
    m.integer("port", r.Port);
    m.text("error", r.Error, Omit::WhenEmpty);
    m.flag("reconnecting", r.Reconnecting);
    m.integer("retryInSeconds", r.RetryInSeconds);
    m.integer("oversizedDatagramsDropped", r.OversizedDatagramsDropped, Omit::WhenEmpty);
}

}  // namespace tarnwick
