/*
 * Serialises a JSON value and replaces its file whole through the shared atomic writer, making the
 * parent folder first.
 */
#include "gameservers/shared/atomic_json_file.h"

#include "core/file_io.h"

namespace tarnwick {

namespace fs = std::filesystem;

Status writeJSONAtomic(const fs::path& path, const OrderedJson& value, fs::perms folderMode) {
    std::string bytes;
    try {
        // The replace handler substitutes invalid UTF-8 rather than throwing; the catch covers
        // whatever dump may still throw.
        bytes = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception& e) {
        return errorf("marshal {}: {}", path.filename().string(), e.what());
    }
    if (auto made = fileio::createDirectories(path.parent_path(), folderMode); !made) return made.error();
    // writeFileAtomic reports failure as an optional value holding its cause, not as a Status.
    if (auto failure = fileio::writeFileAtomic(path, bytes, fs::perms(0644))) return failure->cause;
    return {};
}

}  // namespace tarnwick
