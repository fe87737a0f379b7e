#pragma once
// Unpacks a downloaded archive (tar.gz or ZIP; libarchive tells which) into a folder. Every entry must stay inside
// the folder: an absolute name or one that climbs out with ".." stops the extraction with an error. Links
// (symbolic or hard) are never created, so nothing written later can be redirected outside; they are skipped and
// counted. Regular files keep their permission bits (without set-id bits); folders are made 0755 or as recorded.

#include "core/result.h"

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string_view>

namespace tarnwick {

struct ExtractedArchive {
    std::size_t files = 0;
    std::size_t skippedLinks = 0;
};

// `what` names the archive in errors: "invalid <what> path \"<entry>\": <reason>".
Result<ExtractedArchive> extractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                        std::string_view what = "archive", std::stop_token stop = {});

}  // namespace tarnwick
