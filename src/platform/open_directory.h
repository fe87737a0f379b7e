#pragma once
// Opens a folder in the desktop's file browser.

#include "core/result.h"

#include <filesystem>

namespace tarnwick {

// Runs the desktop's opener with the folder as its only argument (no shell involved) and waits for it.
Status openDirectory(const std::filesystem::path& folder);

}  // namespace tarnwick
