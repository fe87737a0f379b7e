/*
 * Writes the page's address plus a newline to "interface-url" in the runtime folder. The file is
 * removed when the returned object is destroyed, so it exists only as long as its owner keeps that
 * object.
 */
#include "bridge/interface_url_file.h"

#include "core/file_io.h"

#include <string>

namespace tarnwick::bridge {

namespace fs = std::filesystem;

Result<std::unique_ptr<InterfaceURLFile>> InterfaceURLFile::write(const fs::path& runtimeFolder,
                                                                  std::string_view pageURL) {
    // The runtime folder is requested with owner-only permissions before the file is written into
    // it.
    if (auto made = fileio::createDirectories(runtimeFolder, fs::perms::owner_all); !made) {
        return wrapError("write the interface address", made.error());
    }
    fs::path path = runtimeFolder / "interface-url";
    std::string content = std::string(pageURL) + "\n";
    // writeFileAtomic yields a value only on failure, so this branch is the error path.
    if (auto failed = fileio::writeFileAtomic(path, content, fs::perms::owner_read | fs::perms::owner_write)) {
        return wrapError("write the interface address", failed->cause);
    }
    return std::unique_ptr<InterfaceURLFile>(new InterfaceURLFile(std::move(path)));
}

InterfaceURLFile::~InterfaceURLFile() {
    // Removal errors are ignored, so the destructor never throws.
    std::error_code ignored;
    fs::remove(path_, ignored);
}

}  // namespace tarnwick::bridge
