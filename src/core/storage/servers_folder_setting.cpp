/*
 * Brings a folder typed by the user to an absolute, normalised path and creates it before it is
 * stored.
 */
#include "core/storage/servers_folder_setting.h"

#include "core/file_io.h"
#include "core/text.h"

#include <filesystem>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

Result<std::string> normalizeGameServersDirectory(std::string_view folder) {
    std::string trimmed = text::trim(folder);
    if (trimmed.empty()) return std::string();
    std::error_code ec;
    fs::path absolute = fs::absolute(trimmed, ec);
    if (ec) return wrapError("resolve server folder", makeError(ec.message()));
    absolute = absolute.lexically_normal();
    // lexically_normal keeps a trailing separator, so "/srv/games/" would end in an empty
    // filename; this turns it into "/srv/games", while "/" is left alone.
    if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
    if (auto made = fileio::createDirectories(absolute, fs::perms(0755)); !made) {
        return wrapError("create server folder", made.error());
    }
    return absolute.string();
}

}  // namespace tarnwick
