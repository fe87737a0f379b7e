#pragma once
// `tarnwick tunnel`: the low-level command for self-hosters and tests. It connects to a relay with a token,
// announces the forwards, prints one JSON line with the acknowledged public ports and carries traffic until
// interrupted; it exits non-zero with the error text when the tunnel fails.

#include <string>
#include <vector>

namespace tarnwick::cli {

struct TunnelCommandOptions {
    std::string relay;                  // HOST:PORT
    std::string token;
    bool tokenFromStdin = false;
    std::vector<std::string> forwards;  // PROTO:PUBLIC_PORT:LOCAL_HOST:LOCAL_PORT
    std::string caFile;
    std::string certificateSha256;
};

int runTunnelCommand(TunnelCommandOptions options);

}  // namespace tarnwick::cli
