/*
 * Runs one shared io_context on the requested number of threads and keeps a separate thread pool
 * for blocking work, both held in a Threads struct behind a pointer so Asio stays out of the
 * header. The work guard keeps io.run() from returning while the context has nothing queued, so
 * idle runners wait instead of exiting. Teardown releases the guard, stops the context, joins the
 * runners and only then joins the blocking pool.
 */
#include "core/net/io_runtime.h"

#include "core/thread_entry.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <optional>
#include <thread>
#include <vector>

namespace tarnwick {

struct IoRuntime::Threads {
    Threads(unsigned ioThreads, unsigned blockingThreads)
        : io(static_cast<int>(ioThreads)), guard(boost::asio::make_work_guard(io)), blocking(blockingThreads) {}

    boost::asio::io_context io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
    boost::asio::thread_pool blocking;
    std::vector<std::thread> runners;
};

IoRuntime::IoRuntime(unsigned ioThreads, unsigned blockingThreads)
    : threads_(std::make_unique<Threads>(ioThreads, blockingThreads)) {
    for (unsigned i = 0; i < ioThreads; ++i) {
        threads_->runners.emplace_back([this] {
            // A handler's exception comes out of run(); the thread reports it and goes on serving the others.
            while (!runCaught("I/O thread", [this] { threads_->io.run(); })) {
            }
        });
    }
}

IoRuntime::~IoRuntime() {
    // Dropping the guard alone would let run() return only after queued handlers drain; stop()
    // makes every runner return promptly so the joins below end.
    threads_->guard.reset();
    threads_->io.stop();
    for (auto& t : threads_->runners) t.join();
    threads_->blocking.join();
}

boost::asio::io_context& IoRuntime::io() { return threads_->io; }

boost::asio::thread_pool& IoRuntime::blocking() { return threads_->blocking; }

void IoRuntime::runBlocking(std::function<void()> work) {
    boost::asio::post(threads_->blocking, [work = std::move(work)] { (void)runCaught("blocking work", work); });
}

}  // namespace tarnwick
