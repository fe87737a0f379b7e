#pragma once
// The one tarnwickd of the run: started on loopback with its fault surface (for its control endpoint that hands
// out tokens without a plan limit), its relay on 127.0.0.1, and the tokens the tunnels use.

#include "../tunnel/child_process.h"
#include "core/json.h"
#include "core/result.h"
#include "load_tunnels.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace tarnwick::bench {

class LoadService {
public:
    static Result<std::unique_ptr<LoadService>> start(const std::string& tarnwickd, const std::filesystem::path& dir);

    pid_t pid() const { return process_->pid(); }
    std::string caFile() const { return ready_["caFile"].get<std::string>(); }
    bool running() { return process_->running(); }
    // A token for one TCP public port; the plan of the tunnel to its game.
    Result<TunnelPlan> tunnelTo(int gamePort);

    LoadService(std::unique_ptr<ChildProcess> process, Json ready)
        : process_(std::move(process)), ready_(std::move(ready)) {}

private:
    std::unique_ptr<ChildProcess> process_;
    Json ready_;
};

}  // namespace tarnwick::bench
