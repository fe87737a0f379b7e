#pragma once
// The forward set of the one running tunnel, in insertion order: the order of the port configuration line and of
// the first-match rule when the relay names a target. Never stored on disk.

#include "tunnel/forward_config.h"

#include <shared_mutex>
#include <vector>

namespace tarnwick {

class PortManager {
public:
    // An existing entry for the same protocol and public port is returned (taking the process name when it had
    // none); a different target for it is an error. The entry is validated before it joins the set.
    Result<ForwardConfig> AddPort(std::string_view protocol, int serverPort, int clientPort, std::string_view clientHost,
                                  std::string_view processName);
    Status RemovePort(std::string_view id);
    Result<std::vector<ForwardConfig>> GetValidatedPorts();
    std::vector<ForwardConfig> GetPorts();
    Status UpdatePortStatus(std::string_view id, bool active);
    void ClearPorts();

private:
    mutable std::shared_mutex mu_;
    std::vector<ForwardConfig> ports_;
};

}  // namespace tarnwick
