#pragma once
// The tray on Linux desktops: an Ayatana application indicator (StatusNotifierItem) with our icons and a GTK menu.
// Everything GTK happens on the window thread; apply may be called from any thread. The icons are written as SVG
// files into a private folder that the desktop's tray host reads by icon name.

#include "core/result.h"
#include "tray/tray_presenter.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace tarnwick::tray {

class AppIndicatorPresenter final : public TrayPresenter {
public:
    AppIndicatorPresenter(std::filesystem::path iconFolder, std::function<void(TrayClick)> onClick);
    // On the window thread (or after its loop ended).
    ~AppIndicatorPresenter() override;
    AppIndicatorPresenter(const AppIndicatorPresenter&) = delete;
    AppIndicatorPresenter& operator=(const AppIndicatorPresenter&) = delete;

    // On the window thread once its loop runs: writes the icons, creates the indicator and its menu.
    Status create();
    // On the window thread: takes the indicator off the panel and frees the menu.
    void remove();

    void apply(const TrayView& view) override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace tarnwick::tray
