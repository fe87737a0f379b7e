#pragma once
// The user's custom forward profiles, kept in one JSON file ("custom_forward_profiles.json", 0600 in a 0700
// folder). Saves are serialised and each writes the store as it is when the save begins, so the file always
// ends up with the latest change. A file that cannot be read is moved aside before it is first replaced.

#include "gamedetect/custom_profile.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tarnwick {

struct CustomProfileStoreOptions {
    std::filesystem::path path;
    std::set<std::string, std::less<>> reservedIDs;  // ids of the built-in games
    std::function<std::chrono::system_clock::time_point()> now;
};

class CustomProfileStore {
public:
    // Loads at once; a file that cannot be read leaves the store empty (and is logged).
    explicit CustomProfileStore(CustomProfileStoreOptions options);

    Status Load();
    Status Save();
    std::vector<CustomForwardProfile> List() const;
    std::optional<CustomForwardProfile> Get(std::string_view id) const;
    // Normalises, validates and stores (a new profile at the end, a known one in its place), then saves.
    Result<CustomForwardProfile> Upsert(CustomForwardProfile profile);
    Status Delete(std::string_view id);

    bool isReservedID(std::string_view id) const { return options_.reservedIDs.contains(id); }
    // A profile that may stand for a game: not one that took a built-in game's id by hand.
    std::optional<CustomForwardProfile> GetForGame(std::string_view id) const {
        if (isReservedID(id)) return std::nullopt;
        return Get(id);
    }

private:
    CustomProfileStoreOptions options_;
    mutable std::shared_mutex mu_;
    std::map<std::string, CustomForwardProfile, std::less<>> profiles_;
    std::vector<std::string> order_;

    std::mutex saveMu_;
    bool unreadableFile_ = false;  // guarded by saveMu_
};

// The games database records of the stored profiles: enabled ones in automatic mode, in store order, leaving out
// any that took a built-in game's id.
std::vector<GameConfig> automaticProfileGames(const CustomProfileStore& store);

}  // namespace tarnwick
