#pragma once
// The short-lived HTTP server on 127.0.0.1 that receives the browser after the provider's dialogue. It keeps the
// listener it was bound with (no other program can take the port between choosing and serving), answers only the
// callback path "/", and takes only the first callback: later ones get a page saying the sign-in is handled.
//
// Only a callback meant for this sign-in is taken. Its Host must be the address the server listens on
// ("127.0.0.1:PORT", as the redirect address names it), so a page of another site that reaches the port through
// its own host name (DNS rebinding) is refused. Its "state", when it carries one, must be this sign-in's own value,
// which only this client and the service saw. A callback without a state is still taken, because a service may
// pass back only the code; the exchange then names the state, so a service that binds codes to it refuses a
// code from another sign-in. Refused requests leave the sign-in waiting for its own callback.

#include "api/browser_login.h"
#include "core/net/io_runtime.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class OAuthCallbackServer {
public:
    using Handle = std::function<CallbackOutcome(const CallbackQuery&)>;

    // Binds 127.0.0.1:`port`; 0 takes any free port. `state` is the sign-in's own value (empty: it gave none).
    static Result<std::unique_ptr<OAuthCallbackServer>> bind(IoRuntime& runtime, int port,
                                                             std::chrono::milliseconds requestTimeout,
                                                             std::string state);
    ~OAuthCallbackServer();
    OAuthCallbackServer(const OAuthCallbackServer&) = delete;
    OAuthCallbackServer& operator=(const OAuthCallbackServer&) = delete;

    int port() const { return port_; }
    const std::string& state() const;

    // Starts answering callbacks; `handle` runs on a worker thread (it calls the service).
    void start(Handle handle);
    // The first callback's result once its page was answered, or nothing after `timeout` or once closed.
    std::optional<GoogleLoginResult> waitForResult(std::chrono::milliseconds timeout);
    // Stops listening and drops open connections; a callback that was not handled yet is refused, and a waiter
    // returns at once. Safe from any thread.
    void close();

    struct State;

private:
    OAuthCallbackServer(std::shared_ptr<State> state, int port) : state_(std::move(state)), port_(port) {}

    std::shared_ptr<State> state_;
    int port_ = 0;
};

}  // namespace tarnwick
