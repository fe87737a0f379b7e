#pragma once
// The game store integration (sign-in and payments through the store). This build has none: the integration is
// compiled as a disabled one that asks for no relaunch and reports no error.

#include "core/result.h"

namespace tarnwick {

class StoreIntegration {
public:
    struct InitResult {
        bool relaunch = false;
        Status error;
    };

    InitResult Initialize() { return {}; }
    void Shutdown() {}
    void CancelAuthTicket() {}
    bool Ready() const { return false; }
};

}  // namespace tarnwick
