// The tray's side of App: the callbacks of its menu and the state it shows.

#include "app/app.h"
#include "core/log.h"

namespace tarnwick {

std::shared_ptr<tray::TrayService> App::InitTray() {
    tray::TrayCallbacks callbacks;
    callbacks.OnDisconnect = [this] { (void)DisconnectFromProxy(); };
    callbacks.OnQuickConnect = [this] { (void)quickConnectMinecraftWithOptions("random", false, true); };
    callbacks.OnCopyAddress = [this](const std::string& address) { copyTrayAddress(address); };
    callbacks.OnOpenWindow = [this] { ShowWindow(); };
    callbacks.OnQuit = [this] { QuitApp(); };
    // As localize() does, with the language read once per drawing of the menu.
    callbacks.Localize = [this] {
        auto config = env_.region->CurrentConfig();
        return tray::Localizer(
            [this, config, locale = currentLocale()](std::string_view key, const TranslationParams& params) {
                return translations_->Translate(*config, locale, key, params);
            });
    };
    auto service = std::make_shared<tray::TrayService>(std::move(callbacks));
    std::lock_guard lock(trayMu_);
    tray_ = service;
    trayService_.service = service;
    return service;
}

std::shared_ptr<TrayIndicator> App::trayIndicator() const {
    std::lock_guard lock(trayMu_);
    return tray_;
}

void App::trayConnectionState(bool connected, const std::string& address) {
    if (auto tray = trayIndicator()) tray->SetConnectionState(connected, address);
}

void App::trayPingText(const std::string& text) {
    if (auto tray = trayIndicator()) tray->SetPingText(text);
}

void App::trayGameStatus(const GameStatusEvent& event) {
    if (auto tray = trayIndicator()) tray->SetGameStatus(event.IsRunning, event.GameName, event.DetectedPort);
}

void App::copyTrayAddress(const std::string& address) {
    Shell* shell = ctx_.load();
    if (!shell || address.empty()) return;
    if (auto copied = shell->setClipboardText(address); !copied) {
        logf("[APP] failed to copy tray address to clipboard: {}", copied.errorText());
        return;
    }
    logf("[APP] tray address copied to clipboard: {}", address);
}

}  // namespace tarnwick
