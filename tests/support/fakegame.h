#pragma once
// A fakegame process started under a game program's name, in a folder of the test's choosing (also its working
// folder), with the arguments the real server would have. Ends with the object.

#include "core/json.h"
#include "support/process.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::testing {

class FakeGame {
public:
    // Copies the fakegame program to `folder`/`programName` and starts it; waits for its ports.
    FakeGame(const std::filesystem::path& folder, const std::string& programName, std::vector<std::string> args,
             const Json& scenario = Json::object());

    int pid() const { return process_->pid(); }
    const std::vector<int>& tcpPorts() const { return tcpPorts_; }
    const std::vector<int>& udpPorts() const { return udpPorts_; }
    std::filesystem::path program() const { return program_; }
    ChildProcess& process() { return *process_; }
    // Ends the process (SIGKILL) and waits for it.
    void kill();

private:
    std::filesystem::path program_;
    std::unique_ptr<ChildProcess> process_;
    std::vector<int> tcpPorts_;
    std::vector<int> udpPorts_;
};

// A port that was free a moment ago on loopback, for a server whose command line must name its port.
int pickFreePort(int type);

}  // namespace tarnwick::testing
