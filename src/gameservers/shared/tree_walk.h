#pragma once
// One walk of a folder tree for the size, copy and ZIP routines: nothing is followed through a symbolic link, so a
// linked file is reported as a link and a linked folder is never entered (a link may point anywhere, even at a
// parent of the tree).

#include "core/result.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace tarnwick {

enum class TreeEntryKind { Directory, RegularFile, SymbolicLink, Other };

struct TreeEntry {
    std::filesystem::path path;      // the root joined with `relative`
    std::filesystem::path relative;  // empty for the root itself
    TreeEntryKind kind = TreeEntryKind::Other;
    struct stat info {};  // of the entry itself (lstat), not of a link's target
};

// Visits the root, then every entry below it, depth first in name order, each folder before its contents. The
// first error (of the walk or of `visit`) ends the walk and is returned.
Status walkTree(const std::filesystem::path& root, const std::function<Status(const TreeEntry&)>& visit);

}  // namespace tarnwick
