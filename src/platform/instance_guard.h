#pragma once
// One client per user. The guard is taken before anything is loaded or written, so a second start never touches
// the first one's files.

#include "platform/instance_command.h"

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    // True when this process is now the only instance; false when it must exit (the running one was asked to
    // show its window).
    virtual bool TryAcquire() = 0;
    virtual void Close() = 0;
    // What a later start's "show" request does; set once the window's owner exists. Until then requests are
    // dropped.
    virtual void setShowHandler(std::function<void()> show) = 0;

    // As TryAcquire, but a running instance is left as it is (its window stays where it is): for commands that
    // then talk to it with connectToRunning().
    virtual bool TryAcquireWithoutShowing() = 0;
    // What a later start's `command` (other than "show") does; the handler runs on a thread of its own per
    // connection and may take as long as it replies.
    virtual void setCommandHandler(const std::string& command, InstanceCommandHandler handler) = 0;
    // A connection to the running instance, which must belong to this user.
    virtual Result<std::unique_ptr<InstanceConnection>> connectToRunning() = 0;
};


}  // namespace tarnwick
