#pragma once
// The built interface (frontend/dist), compiled into the program by a build step: every file with its path
// relative to the interface's root ("index.html", "assets/index-1a2b.js"), its content type and its bytes.

#include <span>
#include <string_view>

namespace tarnwick::bridge {

struct EmbeddedFile {
    std::string_view path;
    std::string_view contentType;
    std::string_view bytes;
};

// Sorted by path. Defined in the generated source.
std::span<const EmbeddedFile> embeddedInterfaceFiles();

}  // namespace tarnwick::bridge
