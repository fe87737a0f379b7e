#pragma once
// The measurements of one running system, in a fixed order, as rows of every metric.

#include "bench_options.h"
#include "game_server.h"
#include "rows.h"
#include "systems.h"

#include <ostream>
#include <string>
#include <vector>

namespace tarnwick::bench {

// Progress lines go to `progress` as figures come in.
std::vector<Row> measureSystem(const std::string& name, RunningSystem& system, GameServer& server,
                               const BenchOptions& options, std::ostream& progress);

}  // namespace tarnwick::bench
