/*
 * Linux answers to SystemInfo. LinuxSystemInfo reads uname and the os-release file at the moment
 * of each call and passes the raw texts to archFromMachine, osVersionText and
 * languageFromEnvironment, which do all the parsing and can also be given text directly. Nothing
 * is cached, so each call reads the system afresh.
 */
#include "core/file_io.h"
#include "core/text.h"
#include "platform/system_info.h"

#include <sys/utsname.h>

#include <map>

namespace tarnwick {

namespace {

// One os-release value: KEY=value, KEY="value" or KEY='value'.
std::map<std::string, std::string> parseOsRelease(std::string_view content) {
    // The key is everything before the first '=', so a repeated key keeps the value of its last
    // line.
    std::map<std::string, std::string> values;
    for (const auto& rawLine : text::split(content, '\n')) {
        std::string line = text::trim(rawLine);
        if (line.empty() || line.front() == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        // Quotes are stripped only when both ends carry the same quote character: KEY="Debian 12"
        // gives Debian 12, while KEY="x' keeps its quotes and escapes inside are left as written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        values[line.substr(0, eq)] = value;
    }
    return values;
}

}  // namespace

std::string archFromMachine(std::string_view machine) {
    // std::less<> lets find take the string_view without building a string; unknown machine names
    // are returned unchanged.
    static const std::map<std::string, std::string, std::less<>> names = {
        {"x86_64", "amd64"}, {"amd64", "amd64"}, {"aarch64", "arm64"}, {"arm64", "arm64"}, {"i386", "386"},
        {"i686", "386"},     {"armv7l", "arm"},  {"armv6l", "arm"},   {"riscv64", "riscv64"}, {"ppc64le", "ppc64le"},
        {"s390x", "s390x"}};
    auto it = names.find(machine);
    return it == names.end() ? std::string(machine) : it->second;
}

std::string osVersionText(std::string_view osReleaseContent, std::string_view kernelRelease) {
    auto values = parseOsRelease(osReleaseContent);
    std::string name = text::trim(values["PRETTY_NAME"]);
    // Trimming the joined text drops the space when one part is missing: NAME "Alpine" without
    // VERSION gives "Alpine".
    if (name.empty()) name = text::trim(text::trim(values["NAME"]) + " " + text::trim(values["VERSION"]));
    if (name.empty()) name = "Linux";
    if (!kernelRelease.empty()) name += " (kernel " + std::string(kernelRelease) + ")";
    return name;
}

std::string languageFromEnvironment(const EnvLookup& env) {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = text::trim(env(variable));
        if (value.empty()) continue;
        // "en@quot" gives "en"; a value such as ".UTF-8" becomes empty and counts as unset.
        value = value.substr(0, value.find_first_of(".@"));
        // The first variable that is set ends the search, even when it is C or POSIX, so LC_ALL=C
        // hides LANG.
        if (value == "C" || value == "POSIX" || value.empty()) return {};
        return value;
    }
    return {};
}

LinuxSystemInfo::LinuxSystemInfo(EnvLookup env, std::filesystem::path osRelease)
    : env_(std::move(env)), osRelease_(std::move(osRelease)) {}

std::string LinuxSystemInfo::arch() const {
    utsname info{};
    // When uname fails, the architecture falls back to "amd64".
    if (::uname(&info) != 0) return "amd64";
    return archFromMachine(info.machine);
}

std::string LinuxSystemInfo::osVersion() const {
    auto content = fileio::readFileIfExists(osRelease_, fileio::kSmallFileLimit);
    // When the read fails or finds no file, release stays empty and osVersionText ends up at
    // "Linux" plus the kernel.
    std::string release = (content && content.value()) ? **content : std::string();
    utsname info{};
    // A failing uname only drops the "(kernel ...)" suffix.
    std::string kernel = ::uname(&info) == 0 ? info.release : "";
    return osVersionText(release, kernel);
}

std::string LinuxSystemInfo::userLanguage() const { return languageFromEnvironment(env_); }

}  // namespace tarnwick
