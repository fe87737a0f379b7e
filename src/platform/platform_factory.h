#pragma once
// The platform's implementations of the interfaces that code above the platform uses without knowing the system:
// everything outside platform/ asks here instead of naming a system's class.

#include "platform/instance_guard.h"
#include "platform/process_source.h"

#include <filesystem>
#include <memory>

namespace tarnwick {

// The system's process table.
std::shared_ptr<ProcessSource> makeSystemProcessSource();

// The single-instance guard, keeping its lock and its socket in the user's runtime folder.
std::unique_ptr<InstanceGuard> makeInstanceGuard(const std::filesystem::path& runtimeDir);

}  // namespace tarnwick
