#pragma once
// The tray as the rest of the client sees it: whichever indicator is current, nothing before there is one. The
// indicator may be replaced once the tray's service exists, while the client's tasks report to it.

#include "platform/tray_indicator.h"

#include <memory>
#include <mutex>

namespace tarnwick::tray {

class TraySlot final : public TrayIndicator {
public:
    explicit TraySlot(std::shared_ptr<TrayIndicator> indicator = nullptr) : indicator_(std::move(indicator)) {}

    void set(std::shared_ptr<TrayIndicator> indicator) {
        std::lock_guard lock(mu_);
        indicator_ = std::move(indicator);
    }
    std::shared_ptr<TrayIndicator> current() const {
        std::lock_guard lock(mu_);
        return indicator_;
    }

    void SetConnectionState(bool connected, const std::string& address) override {
        if (auto tray = current()) tray->SetConnectionState(connected, address);
    }
    void SetPingText(const std::string& text) override {
        if (auto tray = current()) tray->SetPingText(text);
    }
    void SetGameStatus(bool running, const std::string& name, int port) override {
        if (auto tray = current()) tray->SetGameStatus(running, name, port);
    }
    void Refresh() override {
        if (auto tray = current()) tray->Refresh();
    }

private:
    mutable std::mutex mu_;
    std::shared_ptr<TrayIndicator> indicator_;
};

}  // namespace tarnwick::tray
