#pragma once
// File helpers: whole-file reads, atomic replacement and keeping unreadable files.

#include "core/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::fileio {

// The file's bytes; std::nullopt (and no error) when it does not exist.
Result<std::optional<std::string>> readFileIfExists(const std::filesystem::path& path);

// Replaces the file as a whole: the bytes go to a unique temporary file in the same folder, are flushed to disk
// and renamed over the target, so readers see either the old or the new file. A failure leaves the old file
// untouched and removes the temporary file. Errors name the step: "write" or "rename".
struct AtomicWriteError {
    enum class Step { Write, Rename } step;
    Error cause;
};
std::optional<AtomicWriteError> writeFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                                                std::filesystem::perms mode);

// Renames a file that could not be read to "<name>.unreadable-<time>" beside it, so a later write never destroys
// what a user might still recover. Returns the new path.
Result<std::filesystem::path> moveAside(const std::filesystem::path& path);

// Creates the folder and its parents; the last level gets the given mode.
Status createPrivateDirectory(const std::filesystem::path& path, std::filesystem::perms mode);

}  // namespace tarnwick::fileio
