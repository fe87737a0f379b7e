#pragma once
// The process table and each process's internet sockets, as game detection reads them. Every read may fail:
// processes exit at any moment and some belong to other users.

#include "core/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

enum SocketType : int { kSocketTcp = 1, kSocketUdp = 2 };

struct ProcessSocket {
    int type = 0;              // kSocketTcp or kSocketUdp
    std::string localAddress;  // numeric, without brackets ("0.0.0.0", "::", "127.0.0.1")
    int localPort = 0;
    std::string state;  // "LISTEN" for a listening TCP socket, the TCP state otherwise; empty for UDP
    int ownerPid = 0;   // 0 when the platform does not tell
};

struct ProcessStat {
    std::uint64_t startTime = 0;  // when the process started, in a unit of the platform; orders and identifies
    bool running = true;          // false for a process that has ended but is not yet reaped
    // The start in milliseconds since the Unix epoch, as records store it; 0 when the platform cannot tell.
    std::int64_t startedAtUnixMs = 0;
};

class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    virtual Result<std::vector<int>> listProcesses() = 0;
    // The executable's file name ("java", "cs2.exe"), as the process table shows it.
    virtual Result<std::string> processName(int pid) = 0;
    // The whole command line as one string, arguments separated by blanks.
    virtual Result<std::string> commandLine(int pid) = 0;
    virtual Result<std::string> workingDirectory(int pid) = 0;
    virtual Result<std::string> executablePath(int pid) = 0;
    virtual Result<ProcessStat> processStat(int pid) = 0;
    // The TCP and UDP sockets (IPv4 and IPv6) of one process.
    virtual Result<std::vector<ProcessSocket>> sockets(int pid) = 0;
};

}  // namespace tarnwick
