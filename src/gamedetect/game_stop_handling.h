#pragma once
// What happens when the selected game's server stops while the relay tunnel is up: without automatic
// reconnection the tunnel is closed, since it would forward to nothing; with it, reconnection takes over.

#include "core/result.h"

namespace tarnwick {

class RelayLink {
public:
    virtual ~RelayLink() = default;
    virtual bool isConnected() = 0;
    // The user's setting; an error counts as off.
    virtual Result<bool> autoReconnectEnabled() = 0;
    virtual void disconnect() = 0;
    // Starts reconnection as a task of its own and returns at once; false when this build cannot reconnect.
    virtual bool startAutoReconnect() = 0;
};

void handleSelectedGameStopped(RelayLink& relay);

}  // namespace tarnwick
