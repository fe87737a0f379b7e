#pragma once
// One client per user. The guard is taken before anything is loaded or written, so a second start never touches
// the first one's files.

#include <functional>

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
};


}  // namespace tarnwick
