/*
 * Reads server.properties into decoded values while keeping each raw line, and writes a list of
 * lines back atomically. The reader trims keys and values, skips comments and lines without "=",
 * and fails on over-long lines.
 */
#include "gameservers/minecraft/properties_file.h"

#include "core/file_io.h"
#include "core/text.h"
#include "gameservers/minecraft/java_properties.h"

namespace tarnwick {

namespace fs = std::filesystem;

std::optional<std::string> propertyLineKey(const std::string& line) {
    auto equals = line.find('=');
    // Unlike the reader, this does not skip comment lines: "#a=b" gives the key "#a".
    if (equals == std::string::npos) return std::nullopt;
    return text::trim(std::string_view(line).substr(0, equals));
}

Result<ServerPropertiesFile> readServerPropertiesFile(const fs::path& path) {
    auto content = fileio::readFileIfExists(path, fileio::kLargeFileLimit);
    if (!content) return content.error();
    ServerPropertiesFile file;
    // A missing file gives empty values and no lines.
    if (!content->has_value()) return file;
    std::string_view rest = **content;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A final line feed ends the loop without an extra empty line, so "a\n" reads as one line
        // and a write restores it as "a\n".
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Only the CR of a CRLF ending is dropped; the write uses bare line feeds.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kPropertiesLineLimit) {
            // Lines count from 1, and the over-long line is not yet stored, hence size() + 1.
            return errorf("read {}: line {} is longer than 64 KiB", path.string(), file.lines.size() + 1);
        }
        file.lines.emplace_back(line);
        std::string trimmed = text::trim(line);
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == '!') continue;
        auto equals = trimmed.find('=');
        if (equals == std::string::npos) continue;
        std::string key = text::trim(std::string_view(trimmed).substr(0, equals));
        file.values[key] = decodeJavaPropertyValue(text::trim(std::string_view(trimmed).substr(equals + 1)));
    }
    return file;
}

Status writeServerPropertiesLines(const fs::path& path, const std::vector<std::string>& lines) {
    std::string content;
    for (const auto& line : lines) content += line + "\n";
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    if (auto failed = fileio::writeFileAtomic(path, content, mode)) return failed->cause;
    return {};
}

}  // namespace tarnwick
