#pragma once
// A store of local servers that lives in one root folder: what switching the user's servers folder needs of it.

#include "core/result.h"

#include <filesystem>

namespace tarnwick {

class ServerRootOwner {
public:
    virtual ~ServerRootOwner() = default;
    virtual bool HasRunningServers() const = 0;
    // Lists the servers of `folder` from now on (blank: the store's default root).
    virtual Status ChangeRoot(const std::filesystem::path& folder) = 0;
};

}  // namespace tarnwick
