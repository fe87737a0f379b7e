// The tray's side of App: the callbacks of its menu and the state it shows.

#include "app/app.h"

#include "connection/connection_service.h"
#include "connection/quickconnect.h"
#include "core/log.h"

namespace tarnwick {

std::shared_ptr<tray::TrayService> App::InitTray() {
    tray::TrayCallbacks callbacks;
    callbacks.OnDisconnect = [this] { (void)connection_->disconnect(); };
    callbacks.OnQuickConnect = [this] { (void)quickConnect_->connectSelectedGame("random", false, true); };
    callbacks.OnCopyAddress = [this](const std::string& address) { copyTrayAddress(address); };
    callbacks.OnOpenWindow = [this] { showWindow(); };
    callbacks.OnQuit = [this] { quit(); };
    // As localize() does, with the language read once per drawing of the menu.
    callbacks.Localize = [this] {
        auto config = env_.region->CurrentConfig();
        return tray::Localizer(
            [this, config, locale = currentLocale()](std::string_view key, const TranslationParams& params) {
                return translations_->Translate(*config, locale, key, params);
            });
    };
    auto service = std::make_shared<tray::TrayService>(std::move(callbacks));
    tray_.set(service);
    trayService_.service = service;
    return service;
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
