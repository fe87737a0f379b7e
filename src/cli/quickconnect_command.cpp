/*
 * Chooses a game and exposes it through the app's quick connect. runQuickConnect is the standalone
 * command: it holds the instance guard and keeps the tunnel until a termination signal.
 * quickConnectAtStart runs at the client's start and only prints the outcome. Both paths pick the
 * game through chooseQuickConnectGame.
 */
#include "cli/quickconnect_command.h"

#include "app/app_process.h"
#include "cli/wait_for_signal.h"
#include "core/environment.h"
#include "core/log.h"
#include "platform/folders.h"
#include "platform/platform_factory.h"

#include <iostream>

namespace tarnwick::cli {

Result<std::string> chooseQuickConnectGame(App& app, const std::string& requested) {
    auto games = app.GetGames();
    if (!requested.empty()) {
        // A requested ID only has to appear in the list; it may be disabled or not running.
        bool known = std::any_of(games.begin(), games.end(), [&](const GameOption& g) { return g.ID == requested; });
        if (!known) return errorf("unknown game \"{}\" (see tarnwick games)", requested);
        return requested;
    }
    for (const auto& game : games) {
        // Without a request, each enabled game is probed in list order and the first running one
        // wins.
        if (game.Enabled && app.DetectGame(game.ID).IsRunning) return game.ID;
    }
    return makeError("game is not running");
}

void quickConnectAtStart(App& app, const std::string& requested) {
    auto result = [&]() -> Result<QuickConnectResult> {
        // At start the state's LoggedIn flag is checked, while the command loads the stored auth
        // itself.
        if (!app.GetState().LoggedIn) return makeError("not authenticated (sign in with tarnwick login)");
        auto game = chooseQuickConnectGame(app, requested);
        if (!game) return game.error();
        app.SetSelectedGame(*game);
        // At start the relay is always random and the existing token is kept.
        return app.QuickConnectMinecraftWithOptions({"random", false});
    }();
    log::flush();
    if (!result) std::cerr << "tarnwick: quick connect: " << result.errorText() << std::endl;
    else std::cout << encodeForPage(*result).dump() << std::endl;
}

namespace {

int fail(const std::string& message) {
    log::flush();  // the error is the last line
    std::cerr << "tarnwick quick-connect: " << message << std::endl;
    return 1;
}

}  // namespace

int runQuickConnect(const QuickConnectCommandOptions& options) {
    // The tunnel and the stored session belong to one client at a time.
    auto guard = makeInstanceGuard(resolveAppFolders(processEnvironment()).runtime);
    // The guard is taken before the app process starts, so a second command fails without touching
    // the stored session.
    if (!guard->TryAcquire()) return fail("another Tarnwick client is running; use its quick connect or stop it first");
    auto process = startAppProcess();
    App& app = *process->app;
    if (!app.state().LoadAuth()) return fail("not authenticated (sign in with tarnwick login)");
    auto game = chooseQuickConnectGame(app, options.game);
    if (!game) return fail(game.errorText());
    app.SetSelectedGame(*game);
    auto result = app.QuickConnectMinecraftWithOptions({options.relay, options.newToken});
    if (!result) return fail(result.errorText());
    log::flush();
    std::cout << encodeForPage(*result).dump() << std::endl;

    // Blocks until SIGINT or SIGTERM; the tunnel stays up in the meantime.
    waitForTerminationSignal({});
    logf("[MAIN] Disconnecting");
    (void)app.DisconnectFromProxy();
    app.shutdown();
    guard->Close();
    return 0;
}

}  // namespace tarnwick::cli
