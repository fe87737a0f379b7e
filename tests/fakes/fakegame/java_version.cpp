#include "java_version.h"

#include "server_properties.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fakegame {

namespace {

constexpr const char* kDefaultVersion = "21.0.5";

std::string unquoted(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

bool isLongTermSupport(int feature) { return feature == 8 || feature == 11 || feature == 17 || feature == 21 || feature == 25; }

}  // namespace

std::string runtimeVersion() {
    std::error_code error;
    // The path the kernel ran, not argv[0]: a runtime started through a link or from PATH still finds its folder.
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto release = self.parent_path().parent_path() / "release";
        if (std::filesystem::is_regular_file(release)) {
            // The release file is KEY="value" lines, which the properties reader takes as they are.
            auto properties = readProperties(release);
            if (auto it = properties.find("JAVA_VERSION"); it != properties.end() && !unquoted(it->second).empty())
                return unquoted(it->second);
        }
    }
    if (const char* version = std::getenv("FAKEGAME_JAVA_VERSION"); version && *version) return version;
    return kDefaultVersion;
}

std::string versionBanner(const std::string& version) {
    if (version.starts_with("1.")) {
        // Java 8 names itself 1.8.0_UPDATE and puts the build after the update.
        std::string build = version + "-b06";
        std::string update = version.substr(version.find('_') + 1);
        return "openjdk version \"" + version + "\"\n" + "OpenJDK Runtime Environment (Temurin)(build " + build +
               ")\n" + "OpenJDK 64-Bit Server VM (Temurin)(build 25." + update + "-b06, mixed mode)\n";
    }
    int feature = std::atoi(version.c_str());
    std::string lts = isLongTermSupport(feature) ? "-LTS" : "";
    std::string full = version + "+11";
    return "openjdk version \"" + version + "\" 2024-10-15" + (lts.empty() ? "" : " LTS") + "\n" +
           "OpenJDK Runtime Environment Temurin-" + full + " (build " + full + lts + ")\n" +
           "OpenJDK 64-Bit Server VM Temurin-" + full + " (build " + full + lts + ", mixed mode, sharing)\n";
}

}  // namespace fakegame
