/*
 * Points the voice-chat properties file at the relay by rewriting three owned keys.
 * writeVoiceChatServerConfig validates the address, then picks the files: the usual config/ and
 * plugins/ places that exist, else a search of the server folder, else a new file under plugins/
 * when allowed. It calls writeVoiceChatConfigFile on each, which reads the file, replaces or
 * appends the owned keys and writes atomically only when a line changed.
 */
#include "gameservers/minecraft/voice_chat_config.h"

#include "core/file_io.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <system_error>
#include <vector>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileName = "voicechat-server.properties";

// Worlds, logs and caches hold no configuration and can be large.
bool skippedFolder(const fs::path& folder) {
    // The folder name is lower-cased before the lookup, so "Logs" and "WORLD" are skipped too.
    static const std::set<std::string, std::less<>> skipped = {
        ".git", "logs", "cache", "world", ".fabric", "backups", "versions", "libraries", "world_nether",
        "crash-reports", "world_the_end"};
    return skipped.contains(text::toLower(folder.filename().string()));
}

std::vector<fs::path> searchConfigFiles(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code ec;
    // Folders that deny permission are skipped rather than ending the walk; any other error stops
    // it and returns what was found so far.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto& entry = *it;
        std::error_code typeError;
        // A symbolic link is neither entered nor returned, even when its name matches the
        // config's.
        if (entry.is_symlink(typeError)) {
            if (entry.is_directory(typeError)) it.disable_recursion_pending();
            continue;
        }
        if (entry.is_directory(typeError)) {
            if (skippedFolder(entry.path())) it.disable_recursion_pending();
            continue;
        }
        if (text::equalsIgnoreCase(entry.path().filename().string(), kFileName)) found.push_back(entry.path());
    }
    return found;
}

}  // namespace

Result<bool> writeVoiceChatConfigFile(const fs::path& path, const VoiceChatAddress& address) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return errorf("create voice chat config directory {}: {}", path.parent_path().string(), ec.message());
    // A missing file is not an error: content then holds an empty optional and the file is
    // created.
    auto content = fileio::readFileIfExists(path, fileio::kLargeFileLimit);
    if (!content) return errorf("read voice chat config {}: {}", path.string(), content.errorText());

    const std::array<std::pair<std::string, std::string>, 3> owned = {{
        {"port", std::to_string(address.localPort)},
        {"bind_address", "127.0.0.1"},
        {"voice_host", text::trim(address.publicHost) + ":" + std::to_string(address.publicPort)},
    }};
    bool existed = content->has_value();
    bool changed = !existed;
    std::vector<std::string> lines;
    if (existed) {
        std::string normalized = **content;
        // Removes the '\r' of each CRLF; searching again from the same index works because the
        // erase moved the '\n' there.
        for (auto at = normalized.find("\r\n"); at != std::string::npos; at = normalized.find("\r\n", at))
            normalized.erase(at, 1);
        lines = text::split(normalized, '\n');
    } else {
        lines.push_back("# Simple Voice Chat server config managed by Tarnwick");
    }

    std::set<std::string> seen;
    for (auto& line : lines) {
        std::string trimmed = text::trim(line);
        auto equals = trimmed.find('=');
        // Blank lines, comments and lines without '=' are kept as they are.
        if (trimmed.empty() || trimmed[0] == '#' || equals == std::string::npos) continue;
        std::string key = text::trim(std::string_view(trimmed).substr(0, equals));
        for (const auto& [ownedKey, value] : owned) {
            if (key != ownedKey) continue;
            std::string wanted = ownedKey + "=" + value;
            // Only an exact text difference counts, so "port = 24454" is rewritten to "port=24454"
            // and marks the file changed.
            if (line != wanted) changed = true;
            line = wanted;
            // A key that appears twice has every occurrence rewritten.
            seen.insert(ownedKey);
        }
    }
    for (const auto& [ownedKey, value] : owned) {
        if (seen.contains(ownedKey)) continue;
        // The line end that closed the file would otherwise separate the new keys by an empty line.
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        lines.push_back(ownedKey + "=" + value);
        changed = true;
    }
    // A final empty element makes the joined text end with a line end.
    if (lines.empty() || !lines.back().empty()) lines.emplace_back();
    // An unchanged file is left alone, so the caller sees that no restart is needed.
    if (!changed) return false;

    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    if (auto failed = fileio::writeFileAtomic(path, out, mode)) {
        return errorf("write voice chat config {}: {}", path.string(), failed->cause.message);
    }
    return true;
}

namespace {

// A host name or an IP address (IPv6 in brackets): the relay's answer goes into a properties line, so nothing may
// end the line or start another key.
bool plainHost(std::string_view host) {
    // 253 characters is the longest DNS name; the caller passes the trimmed host, the same text
    // that is written.
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

}  // namespace

Result<bool> writeVoiceChatServerConfig(const fs::path& serverFolder, const VoiceChatAddress& address,
                                        VoiceChatConfigOptions options) {
    // Ports outside 1 to 65535 and hosts with any character beyond letters, digits, '.', '-', ':'
    // and brackets are refused before any file is touched.
    if (!plainHost(text::trim(address.publicHost)) || address.localPort < 1 || address.localPort > 65535 ||
        address.publicPort < 1 || address.publicPort > 65535) {
        return makeError("invalid voice chat address");
    }
    std::vector<fs::path> files;
    for (const fs::path& place : {serverFolder / "config" / "voicechat" / std::string(kFileName),
                                  serverFolder / "plugins" / "voicechat" / std::string(kFileName)}) {
        std::error_code ec;
        if (fs::exists(place, ec)) files.push_back(place);
    }
    if (files.empty() && options.search) files = searchConfigFiles(serverFolder);
    if (files.empty()) {
        // Nothing found and creation not allowed gives false, not an error.
        if (!options.createIfMissing) return false;
        files.push_back(serverFolder / "plugins" / "voicechat" / std::string(kFileName));
    }
    bool changed = false;
    for (const auto& file : files) {
        auto written = writeVoiceChatConfigFile(file, address);
        // The first failing file ends the loop; files written before it keep their new content.
        if (!written) return written.error();
        // Every file is still written, since the call happens before this line; the result is true
        // if any one changed.
        changed = changed || *written;
    }
    return changed;
}

}  // namespace tarnwick
