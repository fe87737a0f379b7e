/*
 * Loads and saves the connection settings record through storage, logging each failure and passing
 * the storage result back unchanged, so callers see the storage error itself.
 */
#include "connection/connection_settings.h"

#include "core/log.h"

namespace tarnwick {

Result<UpdateSettings> loadConnectionSettings(Storage& storage) {
    auto settings = storage.LoadUpdateSettings();
    if (!settings) logf("[APP] GetConnectionSettings failed: {}", settings.errorText());
    return settings;
}

Status saveConnectionSettings(Storage& storage, const UpdateSettings& settings) {
    logf("[APP] SaveConnectionSettings called: autoReconnect={}", settings.AutoReconnectEnabled);
    // Only the automatic-reconnection flag is logged before saving; a failed save returns its own
    // error and skips the success line.
    if (auto saved = storage.SaveUpdateSettings(settings); !saved) {
        logf("[APP] SaveConnectionSettings failed: {}", saved.errorText());
        return saved;
    }
    logf("[APP] SaveConnectionSettings successful");
    return {};
}

}  // namespace tarnwick
