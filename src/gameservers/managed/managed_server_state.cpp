/*
 * Converts the managed-server state between its struct and the JSON object of the state file, and
 * loads and saves that file under a root folder. Encoding always writes both maps, even when
 * empty, but writes the Rust and Valheim entries only when those records are present. Decoding
 * hands each record to decodeRecord through three small templates, which put the key path in front
 * of any error. Loading treats a missing file as an empty state.
 */
#include "gameservers/managed/managed_server_state.h"

#include "core/file_io.h"
#include "gameservers/shared/atomic_json_file.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Each record is written under its map key; std::map iterates in key order, so the same state
// always encodes to the same object.
template <class Record>
OrderedJson encodeMap(const std::map<std::string, Record>& records) {
    OrderedJson out = OrderedJson::object();
    for (const auto& [key, record] : records) out[key] = encodeRecord(record);
    return out;
}

// A missing or null key succeeds and leaves out untouched. The first record that fails stops the
// loop with an error such as "terraria.main: ...", and the records decoded before it stay in out.
template <class Record>
Status decodeMap(const Json& file, const char* key, std::map<std::string, Record>& out) {
    auto found = file.find(key);
    if (found == file.end() || found->is_null()) return {};
    if (!found->is_object()) return errorf("{}: expected an object", key);
    for (const auto& [name, value] : found->items()) {
        auto record = decodeRecord<Record>(value);
        if (!record) return errorf("{}.{}: {}", key, name, record.errorText());
        out.emplace(name, std::move(*record));
    }
    return {};
}

// Takes a missing or null key as "no record", so out keeps its prior value, which is empty for a
// fresh state.
template <class Record>
Status decodeOne(const Json& file, const char* key, std::optional<Record>& out) {
    auto found = file.find(key);
    if (found == file.end() || found->is_null()) return {};
    auto record = decodeRecord<Record>(*found);
    if (!record) return errorf("{}: {}", key, record.errorText());
    out = std::move(*record);
    return {};
}

}  // namespace

OrderedJson encodeManagedServerState(const ManagedServerState& state) {
    OrderedJson out = OrderedJson::object();
    out["counterStrike"] = encodeMap(state.counterStrike);
    if (state.rust) out["rust"] = encodeRecord(*state.rust);
    if (state.valheim) out["valheim"] = encodeRecord(*state.valheim);
    out["terraria"] = encodeMap(state.terraria);
    return out;
}

Result<ManagedServerState> decodeManagedServerState(const Json& file) {
    if (!file.is_object()) return errorf("expected a JSON object, got {}", file.type_name());
    ManagedServerState state;
    // All four decodes run while the braced list is built, left to right, before any result is
    // checked. The first failure in list order is the one returned.
    for (Status decoded : {decodeMap(file, "counterStrike", state.counterStrike), decodeOne(file, "rust", state.rust),
                           decodeOne(file, "valheim", state.valheim), decodeMap(file, "terraria", state.terraria)}) {
        if (!decoded) return decoded.error();
    }
    return state;
}

Result<ManagedServerState> loadManagedServerState(const fs::path& root) {
    const fs::path path = root / kManagedStateFile;
    auto text = fileio::readFileIfExists(path, fileio::kLargeFileLimit);
    if (!text) return errorf("read {}: {}", path.string(), text.errorText());
    // The outer result holds read errors; an empty inner value means the file is absent, which
    // gives a default state rather than an error.
    if (!*text) return ManagedServerState{};
    auto parsed = parseJson(**text);
    if (!parsed) return errorf("decode {}: {}", path.string(), parsed.errorText());
    auto state = decodeManagedServerState(*parsed);
    if (!state) return errorf("decode {}: {}", path.string(), state.errorText());
    return state;
}

Status saveManagedServerState(const fs::path& root, const ManagedServerState& state) {
    return writeJSONAtomic(root / kManagedStateFile, encodeManagedServerState(state), fs::perms(0755));
}

}  // namespace tarnwick
