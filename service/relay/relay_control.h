#pragma once
// Control endpoints of the relays' fault surface (only with --faults):
//   POST /_control/relay-faults  {"relay", "refuseConfig", "ackDelayMs", "dropAcks", "upperCaseAcks",
//                                 "stopHeartbeats", "silent", "stopReading", "plainForwards",
//                                 "nextConnectionId", "bareAnswers"}             (only the fields given change)
//   POST /_control/relay-inject  {"relay", "frameHex"}  raw bytes written into every live tunnel
//   POST /_control/relay-drop    {"relay"}              closes every live tunnel
//   GET  /_control/relay-sessions?relay=ID              the live tunnels with their client information
//   POST /_control/tokens {"relay", "email", "ports": [{"protocol", "port"?}], "expiresIn"?}
//                                                        a tunnel token; a missing or zero port is allocated

#include "http/faults.h"
#include "relay/relay.h"
#include "store/users.h"

#include <memory>
#include <vector>

namespace tarnwickd {

void registerRelayControl(FaultInjector& faults, Router& router, std::vector<std::unique_ptr<Relay>>& relays,
                          UserStore& users);

}  // namespace tarnwickd
