#pragma once
// The process's one io_context, plus a pool for blocking work (callbacks that may wait, file I/O, libcurl) so that
// nothing blocking ever runs on an I/O thread. One I/O thread is the default: the tunnel's work is serial (one
// strand), and with a second thread every completion hands over between threads, which costs more CPU and
// context switches per packet than the second thread ever gives back.
//
// Asio stays out of this header: App's header includes it, and most of the client includes App's header. Code that
// uses the io_context or the pool includes Asio's headers itself.

#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
class thread_pool;
}  // namespace boost::asio

namespace tarnwick {

class IoRuntime {
public:
    explicit IoRuntime(unsigned ioThreads = 1, unsigned blockingThreads = 4);
    ~IoRuntime();
    IoRuntime(const IoRuntime&) = delete;
    IoRuntime& operator=(const IoRuntime&) = delete;

    boost::asio::io_context& io();
    // Runs `work` on the blocking pool.
    void runBlocking(std::function<void()> work);
    boost::asio::thread_pool& blocking();

private:
    struct Threads;
    std::unique_ptr<Threads> threads_;
};

}  // namespace tarnwick
