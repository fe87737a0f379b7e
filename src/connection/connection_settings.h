#pragma once
// The connection settings the interface edits (automatic reconnection among them): the user's settings record.

#include "core/storage/storage.h"

namespace tarnwick {

Result<UpdateSettings> loadConnectionSettings(Storage& storage);
// Stores the whole record as given.
Status saveConnectionSettings(Storage& storage, const UpdateSettings& settings);

}  // namespace tarnwick
