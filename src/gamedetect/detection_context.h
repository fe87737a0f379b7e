#pragma once
// What endpoint detection works with: the process table, the probes and the scanner's memory.

#include "gamedetect/endpoint_cache.h"
#include "gamedetect/endpoint_prober.h"
#include "platform/process_source.h"

namespace tarnwick {

struct DetectionContext {
    ProcessSource& processes;
    EndpointProber& prober;
    EndpointCache& cache;
};

}  // namespace tarnwick
