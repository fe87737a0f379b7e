/*
 * Prepares the themes folder and reads the themes in it. themesDirectory creates the folder and
 * rewrites the example file. loadCustomThemesFromDirectory lists the folder and passes each
 * candidate file through readThemeFile, decodeCustomTheme and validateCustomTheme, collecting one
 * error text per rejected file instead of failing.
 */
#include "core/themes/theme_folder.h"

#include "core/file_io.h"
#include "core/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

std::string errnoText(int error) { return std::strerror(error); }

// The file's bytes, read without following a link and without blocking on anything that is not a regular file.
Result<std::string> readThemeFile(const fs::path& path) {
    // A look before opening keeps even a non-blocking open away from devices; fstat below closes the race.
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0) return makeError(errnoText(errno));
    if (S_ISLNK(seen.st_mode)) return makeError("symbolic links are not read");
    if (!S_ISREG(seen.st_mode)) return makeError("not a regular file");
    // O_NOFOLLOW makes the open fail with ELOOP if a link was put in place after lstat, and
    // O_NONBLOCK keeps a FIFO swapped in from blocking the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ELOOP) return makeError("symbolic links are not read");
        return makeError(errnoText(error));
    }
    struct Closer {
        int fd;
        // Closes the descriptor on every return below.
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return makeError(errnoText(errno));
    // Checks the opened file itself, since the path may have changed after lstat.
    if (!S_ISREG(info.st_mode)) return makeError("not a regular file");
    if (static_cast<std::size_t>(info.st_size) > kMaxThemeFileBytes) return makeError("file is larger than 64 KB");
    // The file may grow between fstat and read: read one byte past the limit to notice.
    std::string bytes(kMaxThemeFileBytes + 1, '\0');
    std::size_t total = 0;
    while (total < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return makeError(errnoText(errno));
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    if (total > kMaxThemeFileBytes) return makeError("file is larger than 64 KB");
    bytes.resize(total);
    return bytes;
}

// Case-insensitive, so "Ocean.JSON" counts; the example file's extension is ".example", so it is
// never loaded.
bool hasJsonExtension(const fs::path& name) { return text::equalsIgnoreCase(name.extension().string(), ".json"); }

}  // namespace

std::string customThemeExampleText() {
    // The _comment lists the built-in bases by hand and must be kept matching kBuiltInThemes.
    CustomTheme example{
        "my-ocean",
        "My Ocean Theme",
        "Allowed 'base' values: 'dark', 'dark-midnight', 'dark-graphite', 'light-classic', 'light-sky', "
        "'light-gemini'",
        "dark-midnight",
        {{"backgroundPrimary", "#06121f"},
         {"backgroundTertiary", "#12304a"},
         {"blue", "#22b8f0"},
         {"green", "#21d49a"},
         {"actionPrimary", "#22b8f0"},
         {"actionPrimaryHover", "#1595c7"},
         {"actionText", "#04131b"},
         {"gradientStart", "#22b8f0"},
         {"gradientEnd", "#8b7cf6"}},
    };
    return dumpIndented(encodeRecord(example));
}

Status ensureCustomThemeExample(const fs::path& folder) {
    // Overwrites any existing example on each call, atomically and as owner read/write only;
    // writeFileAtomic reports a failure through its return value being set.
    if (auto failed = fileio::writeFileAtomic(folder / kThemeExampleFileName, customThemeExampleText(),
                                              fs::perms::owner_read | fs::perms::owner_write)) {
        return wrapError("write theme example", failed->cause);
    }
    return {};
}

Result<fs::path> themesDirectory(const fs::path& configFolder) {
    // A blank path would make "themes" a relative folder under the working directory, so it is
    // rejected.
    if (text::trim(configFolder.string()).empty()) return makeError("application data directory is unavailable");
    fs::path folder = configFolder / "themes";
    if (auto created = fileio::createDirectories(folder, fs::perms::owner_all); !created) {
        return wrapError("create themes directory", created.error());
    }
    // A failure to write the example fails the whole call even though the folder now exists.
    if (auto example = ensureCustomThemeExample(folder); !example) return example.error();
    return folder;
}

CustomThemesResponse loadCustomThemesFromDirectory(const fs::path& folder) {
    CustomThemesResponse response;
    response.directory = folder.string();

    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    // On a listing error the response has no themes and one error, but still names the directory.
    if (ec) {
        response.errors.push_back("read themes directory: " + ec.message());
        return response;
    }
    // Name order makes the result repeatable: it decides which files fall within kMaxThemeFiles
    // and which file keeps a duplicated id.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });

    std::map<std::string, std::string> owners;  // id → file that took it
    std::size_t considered = 0;
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        if (!hasJsonExtension(name)) continue;
        std::error_code typeError;
        // symlink_status does not follow links, so only real subdirectories are skipped here; a
        // link of any kind is rejected by readThemeFile.
        if (entry.symlink_status(typeError).type() == fs::file_type::directory) continue;
        // Counts every candidate, including those that then fail, so the 51st ".json" file stops
        // the scan.
        if (++considered > kMaxThemeFiles) {
            response.errors.push_back(fmt::format("only the first {} theme files were loaded", kMaxThemeFiles));
            break;
        }
        auto bytes = readThemeFile(entry.path());
        if (!bytes) {
            response.errors.push_back(name + ": " + bytes.errorText());
            continue;
        }
        auto theme = decodeCustomTheme(*bytes);
        if (!theme) {
            response.errors.push_back(name + ": invalid JSON: " + theme.errorText());
            continue;
        }
        if (auto valid = validateCustomTheme(*theme); !valid) {
            response.errors.push_back(name + ": " + valid.errorText());
            continue;
        }
        // The first file in name order keeps an id; later files with the same id are reported and
        // left out.
        if (auto owner = owners.find(theme->ID); owner != owners.end()) {
            response.errors.push_back(fmt::format("{}: duplicate id {} (already used by {})", name,
                                                  text::quote(theme->ID), owner->second));
            continue;
        }
        owners.emplace(theme->ID, name);
        response.themes.push_back(std::move(*theme));
    }
    // stable_sort keeps file-name order among themes whose names are equal or differ only in case.
    std::stable_sort(response.themes.begin(), response.themes.end(), [](const auto& a, const auto& b) {
        return text::toLower(a.Name) < text::toLower(b.Name);
    });
    return response;
}

}  // namespace tarnwick
