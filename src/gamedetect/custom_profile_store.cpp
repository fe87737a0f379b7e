/*
 * Keeps profiles in a map by id, plus order_, which fixes the order used for listing and for the
 * file; both are guarded by a shared mutex. Every change is made in memory first and then written
 * whole by Save. Save holds a separate mutex so that two writes cannot interleave. Load replaces
 * the in-memory contents only after the whole file has parsed.
 */
#include "gamedetect/custom_profile_store.h"

#include "core/file_io.h"
#include "core/log.h"

#include <algorithm>

namespace tarnwick {

CustomProfileStore::CustomProfileStore(CustomProfileStoreOptions options) : options_(std::move(options)) {
    // A missing clock is replaced with the system clock, so Upsert can always call now().
    if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
    if (auto loaded = Load(); !loaded) logf("[CUSTOM_PROFILES] load failed: {}", loaded.errorText());
}

Status CustomProfileStore::Load() {
    auto bytes = fileio::readFileIfExists(options_.path, fileio::kLargeFileLimit);
    // Any read or parse failure marks the file unreadable, so the next Save moves it aside before
    // writing.
    auto fail = [this](Error error) {
        std::lock_guard lock(saveMu_);
        unreadableFile_ = true;
        return error;
    };
    if (!bytes) return fail(bytes.error());
    // A missing file means an empty store, not an error, and it does not mark the file unreadable.
    if (!*bytes) return {};
    auto parsed = parseJson(**bytes);
    if (!parsed) return fail(parsed.error());
    if (!parsed->is_array()) return fail(errorf("expected a JSON array of profiles, got {}", parsed->type_name()));
    std::vector<CustomForwardProfile> loaded;
    for (const auto& element : *parsed) {
        auto profile = decodeRecord<CustomForwardProfile>(element);
        // A single bad element fails the whole load and leaves the current profiles untouched.
        if (!profile) return fail(profile.error());
        auto normalized = normalizeCustomForwardProfile(std::move(*profile));
        // Profiles without an id are dropped. A repeated id keeps the position of its first
        // occurrence in order_ but takes the contents of its last.
        if (normalized.ID.empty()) continue;
        loaded.push_back(std::move(normalized));
    }
    std::unique_lock lock(mu_);
    profiles_.clear();
    order_.clear();
    for (auto& profile : loaded) {
        if (!profiles_.contains(profile.ID)) order_.push_back(profile.ID);
        std::string id = profile.ID;
        profiles_[id] = std::move(profile);
    }
    return {};
}

Status CustomProfileStore::Save() {
    std::lock_guard saving(saveMu_);
    OrderedJson all = OrderedJson::array();
    {
        std::shared_lock lock(mu_);
        // The snapshot is taken under the shared lock, which is released before the file is
        // written, so readers do not wait on disk work.
        for (const auto& id : order_) all.push_back(encodeRecord(profiles_.at(id)));
    }
    using std::filesystem::perms;
    if (auto made = fileio::createDirectories(options_.path.parent_path(), perms::owner_all); !made) return made;
    auto kept = fileio::moveAsideBeforeWrite(unreadableFile_, options_.path);
    if (!kept) return wrapError("keep the unreadable profiles file", kept.error());
    if (*kept) logf("[CUSTOM_PROFILES] unreadable file kept as {}", (*kept)->string());
    if (auto failure =
            fileio::writeFileAtomic(options_.path, dumpIndented(all), perms::owner_read | perms::owner_write)) {
        return failure->cause;
    }
    return {};
}

std::vector<CustomForwardProfile> CustomProfileStore::List() const {
    std::shared_lock lock(mu_);
    std::vector<CustomForwardProfile> out;
    for (const auto& id : order_) out.push_back(profiles_.at(id));
    return out;
}

std::optional<CustomForwardProfile> CustomProfileStore::Get(std::string_view id) const {
    std::shared_lock lock(mu_);
    auto it = profiles_.find(id);
    if (it == profiles_.end()) return std::nullopt;
    return it->second;
}

Result<CustomForwardProfile> CustomProfileStore::Upsert(CustomForwardProfile profile) {
    profile = normalizeCustomForwardProfile(std::move(profile));
    if (auto valid = validateCustomForwardProfile(profile); !valid) return valid.error();
    if (isReservedID(profile.ID)) return errorf("profile id \"{}\" belongs to a built-in game", profile.ID);
    auto now = options_.now();
    CustomForwardProfile stored;
    {
        std::unique_lock lock(mu_);
        // The id is generated under the lock from the same time point used for the timestamps. A
        // known id keeps its CreatedAt and its position; a new one goes to the end of order_.
        if (profile.ID.empty()) profile.ID = nextCustomProfileID(profile.Name, now);
        if (auto it = profiles_.find(profile.ID); it != profiles_.end()) {
            profile.CreatedAt = it->second.CreatedAt;
        } else {
            profile.CreatedAt = formatProfileTime(now);
            order_.push_back(profile.ID);
        }
        profile.UpdatedAt = formatProfileTime(now);
        profiles_[profile.ID] = profile;
        stored = profile;
    }
    // When the save fails, an error is returned, but the change stays in memory and is written by
    // the next successful save.
    if (auto saved = Save(); !saved) return saved.error();
    return stored;
}

Status CustomProfileStore::Delete(std::string_view id) {
    {
        std::unique_lock lock(mu_);
        // Deleting an unknown id is not an error, and the file is still rewritten.
        if (auto it = profiles_.find(id); it != profiles_.end()) profiles_.erase(it);
        if (auto it = std::find(order_.begin(), order_.end(), id); it != order_.end()) order_.erase(it);
    }
    return Save();
}

std::vector<GameConfig> automaticProfileGames(const CustomProfileStore& store) {
    std::vector<GameConfig> games;
    for (const auto& profile : store.List()) {
        // Checked again here because a profile loaded from the file never passed Upsert's
        // reserved-id check.
        if (store.isReservedID(profile.ID)) {
            logf("[CUSTOM_PROFILES] Profile {} ignored: its id belongs to a built-in game", profile.ID);
            continue;
        }
        if (profile.Enabled && profile.Mode == "autoDetect") games.push_back(customProfileToGameConfig(profile));
    }
    return games;
}

}  // namespace tarnwick
