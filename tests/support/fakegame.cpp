/*
 * Launches a copy of the fakegame program under a chosen name and folder, hands it a scenario
 * through a JSON file named by FAKEGAME_SCENARIO, and waits for the JSON line that lists its TCP
 * and UDP ports.
 */
#include "support/fakegame.h"

#include "support/temp_dir.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tarnwick::testing {

FakeGame::FakeGame(const std::filesystem::path& folder, const std::string& programName, std::vector<std::string> args,
                   const Json& scenario) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    program_ = folder / programName;
    // A copy rather than a link, so the process runs as `programName` in `folder`; owner_all makes
    // the copy runnable.
    fs::copy_file(FAKEGAME_PATH, program_, fs::copy_options::overwrite_existing);
    fs::permissions(program_, fs::perms::owner_all);
    // Beside the folder, so the scenario file is no evidence in the server's folder.
    fs::path scenarioFile = folder.parent_path() / (folder.filename().string() + "-" + programName + ".scenario.json");
    writeText(scenarioFile, scenario.dump());
    process_ = std::make_unique<ChildProcess>(program_.string(), args,
                                              std::map<std::string, std::string>{{"FAKEGAME_SCENARIO", scenarioFile}},
                                              false, "", folder.string());
    auto line = process_->readLine(std::chrono::seconds(20));
    if (!line) throw std::runtime_error("fakegame " + programName + " did not start");
    // A ready line without both "tcp" and "udp" arrays ends the constructor with an exception.
    Json ready = Json::parse(*line);
    tcpPorts_ = ready.at("tcp").get<std::vector<int>>();
    udpPorts_ = ready.at("udp").get<std::vector<int>>();
}

void FakeGame::kill() {
    process_->signal(SIGKILL);
    process_->wait(std::chrono::seconds(10));
}

int pickFreePort(int type) {
    // The zeroed address has port 0, so bind lets the kernel pick a loopback port, which
    // getsockname then reads back; `type` is SOCK_STREAM or SOCK_DGRAM. The port is released on
    // close, so another program may take it before the test uses it.
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace tarnwick::testing
