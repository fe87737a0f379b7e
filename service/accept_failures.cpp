#include "accept_failures.h"

#include "log.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>

namespace tarnwickd {

namespace asio = boost::asio;

namespace {

bool endsTheLoop(const boost::system::error_code& error) {
    return error == asio::error::operation_aborted || error == asio::error::bad_descriptor;
}

// Errors that Linux's accept passes on from one pending connection; the next accept takes the next connection.
bool concernsOneConnection(const boost::system::error_code& error) {
    if (error.category() != boost::system::system_category()) return false;
    switch (error.value()) {
        case ECONNABORTED: case EPROTO: case EPERM: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
        case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EINTR: case ECONNRESET:
            return true;
        default:
            return false;
    }
}

}  // namespace

AcceptFailures::AcceptFailures(std::string name, std::chrono::milliseconds pause)
    : name_(std::move(name)), pause_(pause) {}

asio::awaitable<bool> AcceptFailures::recover(const boost::system::error_code& error) {
    if (endsTheLoop(error)) co_return false;
    if (concernsOneConnection(error)) co_return true;
    // Descriptors or memory ran out, or the listener is in a state that the next accept will not change either.
    ++failedInARow_;
    if (!logged_) {
        logged_ = true;
        logf("{}: cannot accept ({}); trying again every {} ms until it can", name_, error.message(), pause_.count());
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, pause_);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return true;
}

void AcceptFailures::accepted() {
    if (logged_) logf("{}: accepting again after {} failed accepts", name_, failedInARow_);
    logged_ = false;
    failedInARow_ = 0;
}

}  // namespace tarnwickd
