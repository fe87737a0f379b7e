#pragma once
// Ends a process the client did not start in this run (a game server adopted from an earlier run).

#include "core/result.h"

namespace tarnwick {

// `signal` to the process's group when it leads one (a server the client started leads its own), else to the
// process alone. A process that is already gone is an error.
Status signalProcessTree(int pid, int signal);

}  // namespace tarnwick
