#pragma once
// File helpers: whole-file reads, atomic replacement and keeping unreadable files.

#include "core/result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::fileio {

// The most a reader takes: the client's own records (settings, sign-in, session, keys) are a few kilobytes, and a
// games database or a CA bundle is legitimately larger.
inline constexpr std::size_t kSmallFileLimit = std::size_t{1} << 20;
inline constexpr std::size_t kLargeFileLimit = std::size_t{16} << 20;

// The file's bytes; std::nullopt (and no error) when it does not exist. Only a regular file is read (a FIFO or a
// device in its place would block the reader or never end), and only up to `maxBytes`; anything else is an error.
Result<std::optional<std::string>> readFileIfExists(const std::filesystem::path& path, std::size_t maxBytes);

// Replaces the file as a whole: the bytes go to a unique temporary file in the same folder, are flushed to disk
// and renamed over the target, so readers see either the old or the new file. A failure leaves the old file
// untouched and removes the temporary file. Errors name the step: "write" or "rename".
struct AtomicWriteError {
    enum class Step { Write, Rename } step;
    Error cause;
};
std::optional<AtomicWriteError> writeFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                                                std::filesystem::perms mode);

// Writes a file that must not exist yet, whole or not at all: it appears complete under its name (written beside
// it, then linked), and a file already there, even one made a moment earlier by another process, is never
// replaced.
Status writeNewFile(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms mode);

// Renames a file that could not be read to "<name>.unreadable-<time>" beside it, so a later write never destroys
// what a user might still recover. Returns the new path.
Result<std::filesystem::path> moveAside(const std::filesystem::path& path);

// For a store whose file could not be read when it loaded: before the store's first write, the file (when it is
// still there) is moved aside, so the write never replaces it with less. Clears `unreadable` once done; gives the
// new path when a file was moved.
Result<std::optional<std::filesystem::path>> moveAsideBeforeWrite(bool& unreadable, const std::filesystem::path& path);

// Creates the folder and any missing parents. Only a folder made here gets `mode` (the last level; parents get the
// usual default): a folder that already exists keeps the mode its owner gave it.
Status createDirectories(const std::filesystem::path& path, std::filesystem::perms mode);

}  // namespace tarnwick::fileio
