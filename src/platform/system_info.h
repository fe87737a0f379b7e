#pragma once
// What the client reports about the machine it runs on.

#include "core/environment.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    virtual std::string osName() const = 0;        // "linux", "windows"
    virtual std::string arch() const = 0;          // "amd64", "arm64", ...
    virtual std::string osVersion() const = 0;     // human-readable version text
    virtual std::string userLanguage() const = 0;  // language tag of the user interface ("de_DE", "en"), may be empty
};

class LinuxSystemInfo final : public SystemInfo {
public:
    explicit LinuxSystemInfo(EnvLookup env, std::filesystem::path osRelease = "/etc/os-release");
    std::string osName() const override { return "linux"; }
    std::string arch() const override;
    std::string osVersion() const override;
    std::string userLanguage() const override;

private:
    EnvLookup env_;
    std::filesystem::path osRelease_;
};

// The Go-style architecture name of a machine name from uname ("x86_64" gives "amd64").
std::string archFromMachine(std::string_view machine);

// The version text from the contents of os-release and the kernel release: "Debian GNU/Linux 12 (bookworm)
// (kernel 6.1.0-18-amd64)"; "Linux" when os-release says nothing usable.
std::string osVersionText(std::string_view osReleaseContent, std::string_view kernelRelease);

// The user's language from the locale variables, in the order the C library honours them for messages
// (LC_ALL, LC_MESSAGES, LANG), without encoding or modifier: "de_DE.UTF-8@euro" gives "de_DE". "C" and "POSIX"
// count as unset.
std::string languageFromEnvironment(const EnvLookup& env);

}  // namespace tarnwick
