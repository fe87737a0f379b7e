#include "core/net/io_runtime.h"

#include <boost/asio/post.hpp>

namespace tarnwick {

IoRuntime::IoRuntime(unsigned ioThreads, unsigned blockingThreads)
    : io_(static_cast<int>(ioThreads)),
      guard_(boost::asio::make_work_guard(io_)), blocking_(blockingThreads) {
    for (unsigned i = 0; i < ioThreads; ++i) threads_.emplace_back([this] { io_.run(); });
}

IoRuntime::~IoRuntime() {
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    blocking_.join();
}

void IoRuntime::runBlocking(std::function<void()> work) { boost::asio::post(blocking_, std::move(work)); }

}  // namespace tarnwick
