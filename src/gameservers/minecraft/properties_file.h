#pragma once
// server.properties as lines: read into a key→value map while every line is kept as it was, so that a write
// changes only the lines of the keys it sets and leaves comments, order and unknown keys alone.

#include "core/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The longest line read; a longer one fails the read, since skipping it would drop it on the next write.
inline constexpr std::size_t kPropertiesLineLimit = 64 * 1024;

struct ServerPropertiesFile {
    std::map<std::string, std::string> values;  // decoded with decodeJavaPropertyValue; the last of a key wins
    std::vector<std::string> lines;             // as they are, without line ends
};

// A missing file reads as empty. Blank lines and comments ("#", "!") give no value; a line is split at its first
// "=" (":" does not separate), and a line without one gives no value.
Result<ServerPropertiesFile> readServerPropertiesFile(const std::filesystem::path& path);

// The key of a "key=value" line: the trimmed text before the first "=", or nothing when the line has no "=".
std::optional<std::string> propertyLineKey(const std::string& line);

// The lines joined by line feeds with a final one, replacing the file as a whole (mode 0644).
Status writeServerPropertiesLines(const std::filesystem::path& path, const std::vector<std::string>& lines);

}  // namespace tarnwick
