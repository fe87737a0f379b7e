/*
 * Maps a request path to an embedded file by binary search over the table, which relies on the
 * table being sorted by path.
 */
#include "bridge/interface_files.h"

#include <algorithm>

namespace tarnwick::bridge {

namespace {

// lower_bound yields the first file whose path is not below name, and that file is a hit only if
// its path is equal.
const EmbeddedFile* find(std::span<const EmbeddedFile> files, std::string_view name) {
    auto it = std::lower_bound(files.begin(), files.end(), name,
                               [](const EmbeddedFile& file, std::string_view key) { return file.path < key; });
    return it != files.end() && it->path == name ? &*it : nullptr;
}

}  // namespace

const EmbeddedFile* findInterfaceFile(std::span<const EmbeddedFile> files, std::string_view path) {
    // A path that does not start with a slash matches nothing.
    if (path.empty() || path.front() != '/') return nullptr;
    std::string_view name = path.substr(1);
    if (name.empty()) return find(files, "index.html");
    if (const EmbeddedFile* file = find(files, name)) return file;
    // Takes the segment after the last slash. "/settings/account" gives "account", which has no
    // dot, so the answer is index.html; a missing "/app.js.map" gives null.
    std::string_view last = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    if (last.find('.') == std::string_view::npos) return find(files, "index.html");
    return nullptr;
}

}  // namespace tarnwick::bridge
