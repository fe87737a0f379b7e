#pragma once
// A folder packed into a ZIP archive, for uploads and backups.

#include "core/result.h"

#include <filesystem>

namespace tarnwick {

// Creates the archive's folder (0755) and the archive (or truncates it), with one deflated entry per regular file
// below `folder`, named by its path relative to the folder with "/" between its parts and carrying the file's
// modification time and permission bits. Folders get no entries of their own; symbolic links are skipped and linked
// folders not entered.
Status zipDirectory(const std::filesystem::path& folder, const std::filesystem::path& archivePath);

}  // namespace tarnwick
