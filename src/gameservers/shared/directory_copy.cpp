/*
 * Copies a folder tree in two walks: one measures the total size, and the second recreates the
 * tree, so progress can be reported against a known total. makeFolder creates each folder with its
 * recorded mode. copyMinecraftFile copies each regular file while a shared byte counter feeds the
 * progress callback, and utimensat then carries over the modification time. Both makeFolder and
 * the file copy create missing parents, so no visiting order is relied upon.
 */
#include "gameservers/shared/directory_copy.h"

#include "gameservers/shared/directory_size.h"
#include "gameservers/shared/file_copy.h"
#include "gameservers/shared/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

Status makeFolder(const fs::path& path, mode_t mode) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return errorf("mkdir {}: {}", path.parent_path().string(), ec.message());
    }
    if (::mkdir(path.c_str(), mode) == 0) return {};
    // errno is saved first because is_directory may overwrite it.
    int err = errno;
    // An existing folder is accepted, so copying into a target that already exists works; a file
    // of the same name still fails with EEXIST.
    if (err == EEXIST && fs::is_directory(path, ec)) return {};
    return errorf("mkdir {}: {}", path.string(), std::strerror(err));
}

}  // namespace

Status copyDirectory(const fs::path& source, const fs::path& target, const CopyProgress& progress) {
    auto total = directorySize(source);
    if (!total) return total.error();
    std::int64_t copied = 0;
    return walkTree(source, [&](const TreeEntry& entry) -> Status {
        // The walk's root has an empty relative path and maps to the target itself.
        const fs::path to = entry.relative.empty() ? target : target / entry.relative;
        // Keeps the permission, set-id and sticky bits and drops the file-type bits; mkdir and
        // open still reduce the mode by the process umask.
        const auto permissions = static_cast<mode_t>(entry.info.st_mode & 07777);
        switch (entry.kind) {
            case TreeEntryKind::Directory: return makeFolder(to, permissions);
            case TreeEntryKind::RegularFile: {
                auto copiedFile = copyMinecraftFile(entry.path, to, fs::perms(permissions), [&](std::int64_t chunk) {
                    copied += chunk;
                    // The total is the size measured before this walk, so copied can end above or
                    // below it if the source changes meanwhile.
                    if (progress) progress(copied, *total);
                });
                if (!copiedFile) return copiedFile;
                // The source's modification time; the access time is now.
                const struct timespec times[2] = {{0, UTIME_NOW}, entry.info.st_mtim};
                if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) {
                    return errorf("set times of {}: {}", to.string(), std::strerror(errno));
                }
                return {};
            }
            case TreeEntryKind::SymbolicLink:
            // Links and special files are passed over without an error.
            case TreeEntryKind::Other: return {};
        }
        return {};
    });
}

}  // namespace tarnwick
