#pragma once
// Which embedded file answers a request path. Files are only ever looked up in the embedded table, so no path
// from a request reaches the file system.

#include "bridge/embedded_files.h"

#include <span>
#include <string_view>

namespace tarnwick::bridge {

// "/" is index.html. A path whose last segment has no dot is a view of the single-page interface and also gets
// index.html; any other unknown path gets nothing (404).
const EmbeddedFile* findInterfaceFile(std::span<const EmbeddedFile> files, std::string_view path);

}  // namespace tarnwick::bridge
