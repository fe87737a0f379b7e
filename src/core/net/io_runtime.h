#pragma once
// The process's one io_context, plus a pool for blocking work (callbacks that may wait, file I/O, libcurl) so that
// nothing blocking ever runs on an I/O thread. One I/O thread is the default: the tunnel's work is serial (one
// strand), and with a second thread every completion hands over between threads, which costs more CPU and
// context switches per packet than the second thread ever gives back.

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace tarnwick {

class IoRuntime {
public:
    explicit IoRuntime(unsigned ioThreads = 1, unsigned blockingThreads = 4);
    ~IoRuntime();
    IoRuntime(const IoRuntime&) = delete;
    IoRuntime& operator=(const IoRuntime&) = delete;

    boost::asio::io_context& io() { return io_; }
    // Runs `work` on the blocking pool.
    void runBlocking(std::function<void()> work);
    boost::asio::thread_pool& blocking() { return blocking_; }

private:
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
    boost::asio::thread_pool blocking_;
    std::vector<std::thread> threads_;
};

}  // namespace tarnwick
