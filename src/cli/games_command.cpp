/*
 * Runs one detection scan outside the client and prints every game's status as a single JSON array
 * line. It builds a GameDetectionService from the system process source and a network prober, and
 * adds the automatic custom profiles from the config folder.
 */
#include "cli/games_command.h"

#include "core/environment.h"
#include "core/log.h"
#include "gamedetect/custom_profile_store.h"
#include "gamedetect/default_games.h"
#include "gamedetect/game_service.h"
#include "platform/folders.h"
#include "platform/platform_factory.h"

#include <iostream>

namespace tarnwick::cli {

int runGames() {
    GameServiceOptions options;
    options.processes = makeSystemProcessSource();
    options.prober = std::make_shared<NetworkEndpointProber>();
    GameDetectionService service(std::move(options));
    // The profiles are only read here; nothing is written.
    CustomProfileStore profiles(CustomProfileStoreOptions{
        resolveAppFolders(processEnvironment()).config / "custom_forward_profiles.json", builtInGameIDs(), nullptr});
    for (auto& game : automaticProfileGames(profiles)) service.AddGame(std::move(game));

    auto statuses = service.ScanAllGames();
    OrderedJson out = OrderedJson::array();
    for (const auto& status : statuses) {
        // One status with an error fails the whole command, and no partial array is printed.
        if (!status.Error.empty()) {
            log::flush();
            std::cerr << "tarnwick games: " << status.Error << std::endl;
            return 1;
        }
        // Each status becomes the same record the game:status event carries.
        out.push_back(encodeRecord(gameStatusToEvent(status)));
    }
    log::flush();
    std::cout << out.dump() << std::endl;
    return 0;
}

}  // namespace tarnwick::cli
