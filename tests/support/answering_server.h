#pragma once
// A TCP server on 127.0.0.1 (any free port) that plays a game answering with fixed bytes: whatever a connection
// sends first is answered with the reply, after which the connection stays open, read and ignored, until the
// peer closes it or the server goes.

#include <atomic>
#include <string>
#include <thread>

namespace tarnwick::testing {

class AnsweringServer {
public:
    explicit AnsweringServer(std::string reply);
    ~AnsweringServer();
    AnsweringServer(const AnsweringServer&) = delete;
    AnsweringServer& operator=(const AnsweringServer&) = delete;

    int port() const { return port_; }

private:
    void serve();

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tarnwick::testing
