/*
 * Shared by the listener, the sessions and the server: it tracks open sessions by raw pointer,
 * fans events out to them, and passes calls to the worker pool until stop.
 */
#include "bridge/bridge_state.h"

#include "bridge/websocket_session.h"

#include <boost/asio/post.hpp>

#include <memory>
#include <vector>

namespace tarnwick::bridge {

BridgeState::BridgeState(BridgeSecret secret, int port, CallHandler handler, BridgeLimits limits,
                         boost::asio::thread_pool& workers)
    : secret_(std::move(secret)), port_(port), handler_(std::move(handler)), limits_(limits), workers_(&workers) {}

void BridgeState::join(WebSocketSession* session) {
    std::lock_guard lock(mu_);
    sessions_.insert(session);
}

void BridgeState::leave(WebSocketSession* session) {
    std::lock_guard lock(mu_);
    sessions_.erase(session);
}

void BridgeState::broadcast(std::string message) {
    // The message is shared, so every session sends the same string without its own copy.
    auto shared = std::make_shared<const std::string>(std::move(message));
    // Collected under the lock, sent without it: sending only posts to each session's strand.
    std::vector<std::weak_ptr<WebSocketSession>> targets;
    {
        std::lock_guard lock(mu_);
        targets.reserve(sessions_.size());
        // Weak pointers let a session that ends between the two steps be skipped, because lock
        // then yields null.
        for (WebSocketSession* session : sessions_) targets.push_back(session->weak_from_this());
    }
    for (const auto& target : targets) {
        if (auto session = target.lock()) session->send(shared);
    }
}

bool BridgeState::runOnWorker(std::function<void()> work) {
    std::lock_guard lock(mu_);
    // Once stop has cleared workers_, new work is refused with false instead of being posted.
    if (!workers_) return false;
    boost::asio::post(*workers_, std::move(work));
    return true;
}

void BridgeState::stop() {
    std::vector<std::weak_ptr<WebSocketSession>> open;
    {
        std::lock_guard lock(mu_);
        // Clearing workers_ under the same lock as runOnWorker means no work is posted after this
        // point; the sessions are then closed outside the lock.
        workers_ = nullptr;
        for (WebSocketSession* session : sessions_) open.push_back(session->weak_from_this());
    }
    for (const auto& target : open) {
        if (auto session = target.lock()) session->close();
    }
}

}  // namespace tarnwick::bridge
