#pragma once
// Single-threaded io_contexts handed out in turn. A tunnel lives on one of them for its whole life, so its handlers
// never hop between threads (each hop costs a wake-up and a context switch per packet); several tunnels still
// spread over several cores.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace tarnwickd {

class IoContextPool {
public:
    explicit IoContextPool(std::size_t size);
    ~IoContextPool();
    IoContextPool(const IoContextPool&) = delete;
    IoContextPool& operator=(const IoContextPool&) = delete;

    boost::asio::io_context& next();
    // Stops every context and joins its thread; what still waits on them never runs.
    void stop();

private:
    using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
    std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
    std::vector<Guard> guards_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> next_{0};
};

}  // namespace tarnwickd
