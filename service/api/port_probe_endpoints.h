#pragma once
// Port probes of a user's live session:
//   POST /api/v1/probe-regions/{region}/port-probes {"sessionId", "probeType"}  starts a job (429 while the
//                                                                             user has the most running)
//   GET  /api/v1/port-probes/{probeId}                                         the job's state

#include "api/api_context.h"
#include "http/router.h"
#include "probe/port_probes.h"

namespace tarnwickd {

void registerPortProbeEndpoints(Router& router, ApiContext& ctx, PortProbes& probes);

}  // namespace tarnwickd
