/*
 * Decides by name alone whether a path lies strictly below a base folder. Both are made absolute
 * against the current directory and normalised. The path's form relative to the base must not be
 * empty, must not be "." and must not start with "..". Links are not resolved, so only the written
 * names are compared.
 */
#include "gameservers/shared/path_containment.h"

#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

Result<fs::path> normalisedAbsolute(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return makeError(ec.message());
    absolute = absolute.lexically_normal();
    // "/srv/root/" and "/srv/root" are the same folder.
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    return absolute;
}

}  // namespace

Status ensurePathInside(const fs::path& base, const fs::path& path) {
    const Error outside = makeError("path is outside the managed server directory");
    if (base.empty() || path.empty()) return outside;
    auto absoluteBase = normalisedAbsolute(base);
    auto absolutePath = normalisedAbsolute(path);
    // A failure to resolve either path is reported as outside, not as its own error.
    if (!absoluteBase || !absolutePath) return outside;
    const fs::path relative = absolutePath->lexically_relative(*absoluteBase);
    // The base itself counts as outside: "/srv/root" against "/srv/root" gives ".".
    if (relative.empty() || relative == ".") return outside;
    // "/srv/rootx" against "/srv/root" gives "../rootx" and is refused, although a plain
    // string-prefix test would accept it.
    if (*relative.begin() == "..") return outside;
    return {};
}

}  // namespace tarnwick
