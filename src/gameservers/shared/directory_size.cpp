/*
 * Sums st_size of every regular file the tree walk reports; other entry kinds add nothing, and a
 * walk error is returned instead of a partial total.
 */
#include "gameservers/shared/directory_size.h"

#include "gameservers/shared/tree_walk.h"

namespace tarnwick {

Result<std::int64_t> directorySize(const std::filesystem::path& folder) {
    std::int64_t total = 0;
    auto walked = walkTree(folder, [&](const TreeEntry& entry) -> Status {
        if (entry.kind == TreeEntryKind::RegularFile) total += static_cast<std::int64_t>(entry.info.st_size);
        return {};
    });
    if (!walked) return walked.error();
    return total;
}

}  // namespace tarnwick
