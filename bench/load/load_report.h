#pragma once
// What the run found: the relay's memory and descriptors at the start, at the highest and at the end, what the
// visitors and tunnels counted, and whether every tunnel still carries traffic. As JSON and as a short table.

#include "core/json.h"
#include "resource_sampler.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace tarnwick::bench {

struct LoadFigures {
    int seconds = 0;
    int tunnels = 0;
    ResourceSample idle;   // tarnwickd before any tunnel
    ResourceSample start;  // every tunnel up and warmed, no visitor
    ResourceSample peak;   // highest during the churn
    ResourceSample end;    // the churn over, its connections gone
    ResourceSample closed; // every tunnel closed: what the relay keeps without any session
    double settleSeconds = 0;  // from the churn's end until the descriptors were back (or the wait gave up)
    int tunnelsCarrying = 0;   // tunnels whose echo came back at the end
    int tunnelsLost = 0;       // tunnels that ended by themselves
    std::map<std::string, std::int64_t> counts;
};

// Memory back to its start: within this share of the start or this many kilobytes, whichever is larger (the
// allocator keeps some freed memory for the next burst).
inline constexpr double kRssSlackShare = 0.10;
inline constexpr double kRssSlackKilobytes = 4096;

bool descriptorsBack(const LoadFigures& figures);
bool memoryBack(const LoadFigures& figures);
std::int64_t errorCount(const LoadFigures& figures);

Json loadJson(const LoadFigures& figures);
void printLoadTable(const LoadFigures& figures, std::ostream& out);

}  // namespace tarnwick::bench
