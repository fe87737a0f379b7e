#pragma once
// An in-memory process table: processes with names, command lines, folders and sockets, reads that fail on
// demand, and processes that vanish after the listing.

#include "platform/process_source.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct FakeProcess {
    int pid = 0;
    std::string name;
    std::string commandLine;
    std::string workingDir;
    std::string executablePath;
    std::vector<ProcessSocket> sockets;
    std::uint64_t startTime = 0;
    bool nameUnreadable = false;
    bool commandLineUnreadable = false;
    bool socketsUnreadable = false;
    // Listed, then gone by the time anything else of it is read.
    bool vanishesAfterListing = false;
};

// A listening TCP socket and a bound UDP socket, owned by `pid`.
ProcessSocket tcpListen(int pid, int port, std::string address = "0.0.0.0");
ProcessSocket udpBound(int pid, int port, std::string address = "0.0.0.0");

class FakeProcessSource final : public ProcessSource {
public:
    void add(FakeProcess process);
    void remove(int pid);
    void failListing(std::optional<std::string> error);

    Result<std::vector<int>> listProcesses() override;
    Result<std::string> processName(int pid) override;
    Result<std::string> commandLine(int pid) override;
    Result<std::string> workingDirectory(int pid) override;
    Result<std::string> executablePath(int pid) override;
    Result<ProcessStat> processStat(int pid) override;
    Result<std::vector<ProcessSocket>> sockets(int pid) override;

    // How many times each process's sockets were read.
    int socketReads(int pid) const;

private:
    Result<FakeProcess> find(int pid) const;

    mutable std::mutex mu_;
    std::map<int, FakeProcess> processes_;
    std::map<int, int> socketReads_;
    std::optional<std::string> listingError_;
};

}  // namespace tarnwick::testing
