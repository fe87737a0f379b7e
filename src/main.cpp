// The client's process entry: build information, the instance guard, the region, App and the shell, in that order.

#include "app/app.h"
#include "app/app_process.h"
#include "bridge/bridge_server.h"
#include "bridge/interface_url_file.h"
#include "bridge/operation_table.h"
#include "cli/account_commands.h"
#include "cli/games_command.h"
#include "cli/quickconnect_command.h"
#include "cli/server_command.h"
#include "cli/tunnel_command.h"
#include "cli/wait_for_signal.h"
#include "core/build_settings.h"
#include "core/config/region_runtime.h"
#include "core/curl_http_client.h"
#include "core/log.h"
#include "core/thread_entry.h"
#include "platform/headless_shell.h"
#include "platform/platform_factory.h"

#ifdef TARNWICK_HAS_GTK
#include "desktop/desktop_loader.h"
#endif

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace tarnwick;

namespace {

struct Options {
    bool headless = false;
    std::optional<std::string> quickConnectGame;  // --quick-connect GAME
};

// Runs `action` on a thread of its own once the start hook has run (the interface then sees what it does); the
// thread is joined when the returned holder goes, before App does.
ShellHooks afterStartup(ShellHooks hooks, std::function<void()> action, std::jthread& holder) {
    if (!action) return hooks;
    hooks.startup = [startup = std::move(hooks.startup), action = std::move(action), &holder] {
        if (startup) startup();
        holder = std::jthread([action] { (void)runCaught("start action", action); });
    };
    return hooks;
}

// Termination signals end the shell's loop from a thread of their own; no work happens in a signal handler.
std::jthread watchTerminationSignals(std::function<void()> terminate) {
    return std::jthread([terminate = std::move(terminate)](std::stop_token stop) {
        (void)runCaught("signal watcher", [&] {
            if (cli::waitForTerminationSignal(stop)) {
                logf("[MAIN] Termination signal received");
                terminate();
            }
        });
    });
}

// The interface stops before App shuts down: no call of the page runs while App and the shell go.
ShellHooks stopBridgeFirst(ShellHooks hooks, bridge::BridgeServer& server) {
    hooks.shutdown = [shutdown = std::move(hooks.shutdown), &server] {
        server.stop();
        if (shutdown) shutdown();
    };
    return hooks;
}

// Without a window the interface is opened in a browser: the one line on standard output says where its address
// (with the secret) is.
Status runHeadless(App& app, bridge::BridgeServer& server, const std::string& addressFile,
                   std::function<void()> atStart) {
    HeadlessShell shell(server.events());
    std::string where = addressFile.empty() ? "no address file" : "open the address in " + addressFile;
    std::printf("Interface: %s (%s)\n", server.publicURL().c_str(), where.c_str());
    std::fflush(stdout);
    auto signalWatcher = watchTerminationSignals([&shell] { shell.terminate(); });
    std::jthread startAction;
    return shell.run(appWindowOptions(),
                     stopBridgeFirst(afterStartup(app.hooks(shell), std::move(atStart), startAction), server));
}

#ifdef TARNWICK_HAS_GTK
// The window shows the page with the bridge's secret in it; the events reach the page over the bridge. An error
// when the desktop module cannot be loaded; `noDisplay` in the outcome when it found no display.
Result<desktop::DesktopOutcome> runWindow(AppProcess& process, bridge::BridgeServer& server,
                                          std::function<void()> atStart) {
    App& app = *process.app;
    auto tray = app.InitTray();
    std::weak_ptr<tray::TrayService> clicks = tray;
    desktop::DesktopLaunch launch;
    launch.pageURL = server.pageURL();
    launch.events = &server.events();
    launch.window = appWindowOptions();
    std::jthread startAction;
    launch.hooks = [&app, &server, atStart = std::move(atStart), &startAction](Shell& shell) {
        return stopBridgeFirst(afterStartup(app.hooks(shell), atStart, startAction), server);
    };
    launch.iconFolder = process.environment.folders.runtime / "icons";
    launch.trayClick = [clicks](tray::TrayClick which) {
        if (auto target = clicks.lock()) target->click(which);
    };
    // Until the indicator exists, closing the window closes the client rather than hiding it out of reach.
    app.setTrayShown(false);
    launch.startTray = [tray, &app](std::shared_ptr<tray::TrayPresenter> presenter) {
        tray->start(std::move(presenter));
        app.setTrayShown(true);
    };
    launch.stopTray = [tray, &app] {
        app.setTrayShown(false);
        tray->stop();
    };
    launch.watchTerminationSignals = watchTerminationSignals;
    return desktop::runDesktopModule(launch);
}
#endif

// A display to open a window on; the desktop module says at load whether it can really be opened.
bool displayAvailable() {
    auto env = processEnvironment();
    return !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty();
}

// Overwrites the value after `flag` in the process's own argument memory, so that other users cannot read a
// secret from the process table for longer than the start-up takes.
void hideArgument(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        char* value = nullptr;
        if (arg == flag && i + 1 < argc) value = argv[i + 1];
        else if (arg.size() > flag.size() && arg.substr(0, flag.size()) == flag && arg[flag.size()] == '=') {
            value = argv[i] + flag.size() + 1;
        }
        if (value) std::memset(value, 'x', std::strlen(value));
    }
}

int runClient(const Options& options) {
    StoreIntegration steam(normalizedDistribution(build::AppDistribution));
    logf("[BUILD] distribution={} steamTag={} steamAppID={} checkout={}", normalizedDistribution(build::AppDistribution),
         false, build::StoreAppID, normalizedCheckoutMode(build::StoreCheckoutMode));
    auto init = steam.Initialize();
    if (init.relaunch) {
        logf("[STEAM] Relaunching application through Steam");
        return 0;
    }
    if (!init.error && normalizedDistribution(build::AppDistribution) == "steam") {
        logf("[STEAM] Initialization failed: {}", init.error.errorText());
    }

    // Taken before the region, storage and App exist, so a second start reads and writes nothing of the first's.
    auto guard = makeInstanceGuard(resolveAppFolders(processEnvironment()).runtime);
    if (!guard->TryAcquire()) {
        logf("[MAIN] Another instance is already running, exiting");
        steam.Shutdown();
        return 0;
    }

    auto process = startAppProcess();
    auto& app = process->app;
    guard->setShowHandler([&app] { app->ShowWindow(); });
    // `tarnwick server ...` started while this client runs is run here, so the window and the tray follow it.
    guard->setCommandHandler("server", [&app](const InstanceCommand& command, InstanceReply& reply) {
        cli::serveServerCommand(*app, command, reply);
    });

    // The interface is served before the shell runs, so that a window or a browser can load it at once.
    auto started = bridge::BridgeServer::start(app->io().io(), bridge::appOperations(*app));
    if (!started) {
        logf("Error: {}", started.errorText());
        guard->Close();
        steam.Shutdown();
        return 1;
    }
    auto& server = **started;
    logf("[BRIDGE] Interface served at {}", server.publicURL());
    // The address with the secret goes only to a file of the user's; never to a log or standard output.
    auto urlFile = bridge::InterfaceURLFile::write(process->environment.folders.runtime, server.pageURL());
    if (!urlFile) logf("[BRIDGE] {}", urlFile.errorText());

    std::function<void()> atStart;
    if (options.quickConnectGame) {
        atStart = [&app, game = *options.quickConnectGame] { cli::quickConnectAtStart(*app, game); };
    }
    Status status;
    bool windowRan = false;
#ifdef TARNWICK_HAS_GTK
    if (!options.headless && displayAvailable()) {
        auto outcome = runWindow(*process, server, atStart);
        if (!outcome) logf("[MAIN] No window ({}); running headless", outcome.errorText());
        else if (outcome->noDisplay) logf("[MAIN] The display cannot be opened; running headless");
        else {
            windowRan = true;
            status = outcome->status;
        }
    } else if (!options.headless) {
        logf("[MAIN] No display; running headless");
    }
#else
    if (!options.headless) logf("[MAIN] This build has no desktop window; running headless");
#endif
    if (!windowRan) {
        status = runHeadless(*app, server, urlFile ? (*urlFile)->path().string() : std::string(), atStart);
    }
    if (!status) logf("Error: {}", status.errorText());
    // No call reaches App once the shell is done.
    server.stop();

    guard->Close();
    steam.Shutdown();
    return status ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Before this thread starts any other, so that only the watcher receives the termination signals.
    cli::routeTerminationSignals();
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App cli{"Tarnwick: expose a game server at home to friends"};
    Options options;
    cli.add_flag("--headless", options.headless, "Run without a window; the interface is served on loopback");
    cli.add_option("--quick-connect", options.quickConnectGame,
                   "Once started, expose this game (an id of tarnwick games) and print the result as JSON");

    cli::TunnelCommandOptions tunnel;
    auto* tunnelCommand = cli.add_subcommand("tunnel", "Connect one tunnel to a relay and carry its forwards");
    tunnelCommand->add_option("--relay", tunnel.relay, "Relay HOST:PORT")->required();
    tunnelCommand->add_option("--token", tunnel.token, "Access token (visible to other users; prefer --token-stdin)");
    tunnelCommand->add_flag("--token-stdin", tunnel.tokenFromStdin, "Read the access token from standard input");
    tunnelCommand->add_option("--forward", tunnel.forwards, "PROTO:PUBLIC_PORT:LOCAL_HOST:LOCAL_PORT (repeatable)")
        ->required();
    tunnelCommand->add_option("--ca", tunnel.caFile, "Extra CA file (PEM) trusted for the relay");
    tunnelCommand->add_option("--cert-sha256", tunnel.certificateSha256, "Pinned SHA-256 digest of the relay certificate");

    cli::LoginOptions login;
    auto* loginCommand = cli.add_subcommand("login", "Sign in with e-mail and password and keep the signed-in state");
    loginCommand->add_option("--email", login.email, "Account e-mail")->required();
    loginCommand->add_flag("--password-stdin", login.passwordFromStdin, "Read the password from standard input");
    auto* logoutCommand = cli.add_subcommand("logout", "Sign out and forget the stored sign-in");
    auto* statusCommand = cli.add_subcommand("status", "Print the signed-in user and the stored session as JSON");

    auto* gamesCommand = cli.add_subcommand("games", "Scan once and print every game's detected server as JSON");

    cli::QuickConnectCommandOptions quick;
    auto* quickCommand = cli.add_subcommand("quick-connect", "Expose a running game through a relay and keep the tunnel");
    quickCommand->add_option("--game", quick.game, "Game id (default: the first game found running)");
    quickCommand->add_option("--relay", quick.relay, "Relay id, or random for the best one")->capture_default_str();
    quickCommand->add_flag("--new-token", quick.newToken, "Always make a new access token");

    cli::ServerCommandOptions serverOptions;
    auto* serverCommand = cli::addServerCommand(cli, serverOptions);

    CLI11_PARSE(cli, argc, argv);
    if (serverCommand->parsed()) return cli::runServerCommand(serverOptions);
    if (quickCommand->parsed()) return cli::runQuickConnect(quick);
    if (loginCommand->parsed()) return cli::runLogin(login);
    if (logoutCommand->parsed()) return cli::runLogout();
    if (statusCommand->parsed()) return cli::runStatus();
    if (gamesCommand->parsed()) return cli::runGames();
    if (tunnelCommand->parsed()) {
        hideArgument(argc, argv, "--token");
        return cli::runTunnelCommand(std::move(tunnel));
    }
    return runClient(options);
}
