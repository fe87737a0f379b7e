/*
 * Walks a folder tree without recursion and without following symbolic links. walkTree keeps a
 * stack of paths relative to the root and inspects each one with lstat. It gives each entry to the
 * visitor, then pushes a folder's children in reverse name order so they are popped in name order.
 * The first error from lstat, from listing a folder or from the visitor ends the walk.
 */
#include "gameservers/shared/tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

TreeEntryKind kindOf(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return TreeEntryKind::Directory;
    if (S_ISREG(info.st_mode)) return TreeEntryKind::RegularFile;
    if (S_ISLNK(info.st_mode)) return TreeEntryKind::SymbolicLink;
    return TreeEntryKind::Other;
}

Result<std::vector<std::string>> sortedNames(const fs::path& folder) {
    std::error_code ec;
    std::vector<std::string> names;
    // The error code is checked before each step, so a folder that cannot be opened or read stops
    // the listing at the first failure.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) return errorf("read directory {}: {}", folder.string(), ec.message());
    // Byte order of the names: "B" sorts before "a", and "a" before "b".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

Status walkTree(const fs::path& root, const std::function<Status(const TreeEntry&)>& visit) {
    // A stack instead of recursion: a tree may be as deep as paths allow.
    std::vector<fs::path> pending{fs::path()};
    while (!pending.empty()) {
        TreeEntry entry;
        entry.relative = std::move(pending.back());
        pending.pop_back();
        // Uses the root itself rather than root joined with an empty path, which would end in a
        // separator.
        entry.path = entry.relative.empty() ? root : root / entry.relative;
        if (::lstat(entry.path.c_str(), &entry.info) != 0) {
            return errorf("lstat {}: {}", entry.path.string(), std::strerror(errno));
        }
        entry.kind = kindOf(entry.info);
        if (auto visited = visit(entry); !visited) return visited;
        // A link to a folder is reported as SymbolicLink here, so it is never listed or entered.
        if (entry.kind != TreeEntryKind::Directory) continue;
        auto names = sortedNames(entry.path);
        if (!names) return names.error();
        // Pushed from last to first so the smallest name is on top: for children a, b and c, a is
        // popped first and its whole subtree is visited before b.
        for (auto it = names->rbegin(); it != names->rend(); ++it) pending.push_back(entry.relative / *it);
    }
    return {};
}

}  // namespace tarnwick
