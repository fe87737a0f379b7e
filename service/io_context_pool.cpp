/*
 * Runs each io_context on a thread of its own, kept running by a work guard until stop, and hands
 * the contexts out in turn.
 */
#include "io_context_pool.h"

#include "failure_guard.h"

namespace tarnwickd {

IoContextPool::IoContextPool(std::size_t size) {
    // A size of 0 still yields one context.
    for (std::size_t i = 0; i < std::max<std::size_t>(size, 1); ++i) {
        contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
        guards_.push_back(boost::asio::make_work_guard(*contexts_.back()));
    }
    for (auto& context : contexts_) threads_.emplace_back([&io = *context] { runGuarded(io, "a tunnel thread"); });
}

IoContextPool::~IoContextPool() { stop(); }

// With three contexts, successive calls give 0, 1, 2, 0.
boost::asio::io_context& IoContextPool::next() { return *contexts_[next_++ % contexts_.size()]; }

// Clearing the guards lets idle contexts return and stop ends busy ones. Because of the joinable
// check, the destructor's second call joins nothing.
void IoContextPool::stop() {
    guards_.clear();
    for (auto& context : contexts_) context->stop();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

}  // namespace tarnwickd
