#pragma once
// The game store integration (sign-in and payments through the store). This build has none: the integration is
// compiled as a disabled one that asks for no relaunch, is never ready and refuses what needs the store.

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr const char* kStoreAuthUnavailable = "Steam authentication is not available in this build";
inline constexpr const char* kStorePaymentsUnavailable = "Steam payments are not available in this build";

class StoreIntegration {
public:
    struct InitResult {
        bool relaunch = false;
        Status error;
    };
    // Called by the store when a purchase is authorised; kept, and never called in this build.
    using MicroTxnHandler = std::function<void(std::uint64_t orderID, bool authorized)>;

    explicit StoreIntegration(std::string_view distribution = "standalone") : distribution_(distribution) {}

    InitResult Initialize() { return {}; }
    void Shutdown() {}
    bool IsReady() const { return false; }
    std::string LastError() const {
        return distribution_ == "steam" ? "application was built without the steam build tag" : "";
    }
    Result<std::uint64_t> CurrentUserID() const { return makeError(kStoreAuthUnavailable); }
    Result<std::string> RequestWebAPITicket(std::string_view) const {
        return errorf("{}: application was built without Steam support", kStoreAuthUnavailable);
    }
    void CancelAuthTicket() {}
    void SetMicroTxnHandler(MicroTxnHandler handler) { handler_ = std::move(handler); }

private:
    std::string distribution_;
    MicroTxnHandler handler_;
};

}  // namespace tarnwick
