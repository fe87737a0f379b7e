#pragma once
// One client per user. The guard is taken before anything is loaded or written, so a second start never touches
// the first one's files.

namespace tarnwick {

class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    // True when this process is now the only instance; false when it must exit (the running one was asked to
    // show its window).
    virtual bool TryAcquire() = 0;
    virtual void Close() = 0;
};

// Lets every start through; stands in until the platform's guard exists.
class NoInstanceGuard final : public InstanceGuard {
public:
    bool TryAcquire() override { return true; }
    void Close() override {}
};

}  // namespace tarnwick
