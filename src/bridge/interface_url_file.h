#pragma once
// The file through which the interface's full address (with its secret) reaches whoever may open it: the user's
// own processes, such as a browser started by hand or the end-to-end tests. It is "interface-url" in the runtime
// folder, readable by the user alone, and removed when the client ends.

#include "core/result.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace tarnwick::bridge {

class InterfaceURLFile {
public:
    static Result<std::unique_ptr<InterfaceURLFile>> write(const std::filesystem::path& runtimeFolder,
                                                           std::string_view pageURL);
    ~InterfaceURLFile();
    InterfaceURLFile(const InterfaceURLFile&) = delete;
    InterfaceURLFile& operator=(const InterfaceURLFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    explicit InterfaceURLFile(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace tarnwick::bridge
