/*
 * Describes and packs fake Temurin runtimes. runtimeRelease derives every version string of a
 * feature version, and topFolder and packageName name the archive's folder and file from it.
 * RuntimeArchives::package builds one tar.gz per (major, image type) under a mutex. Later calls
 * return that same shared, immutable package. The archive holds the options' fakegame bytes as
 * bin/java, a release file, and optionally padding and one extra entry.
 */
#include "runtime_archives.h"

#include "archive_builder.h"
#include "digests.h"

#include <cstdint>

namespace fakevendor {

namespace {

// These majors get the LTS suffixes: 21 gives "21.0.5+11-LTS", while 22 gives "22.0.5+11".
bool isLongTermSupport(int major) { return major == 8 || major == 11 || major == 17 || major == 21 || major == 25; }

std::string releaseFile(const RuntimeRelease& release, const std::string& imageType) {
    // Java 8 reports "1.8.0_402-b06"; other majors report openjdkVersion, such as "21.0.5+11-LTS".
    std::string runtimeVersion = release.major == 8 ? release.javaVersion + "-b06" : release.openjdkVersion;
    std::string text;
    text += "IMPLEMENTOR=\"Eclipse Adoptium\"\n";
    // The substr drops "jdk" or "jdk-": "jdk8u402-b06" becomes "Temurin-8u402-b06", and
    // "jdk-21.0.5+11" becomes "Temurin-21.0.5+11".
    text += "IMPLEMENTOR_VERSION=\"Temurin-" + release.releaseName.substr(release.major == 8 ? 3 : 4) + "\"\n";
    text += "JAVA_RUNTIME_VERSION=\"" + runtimeVersion + "\"\n";
    text += "JAVA_VERSION=\"" + release.javaVersion + "\"\n";
    text += "JAVA_VERSION_DATE=\"2024-10-15\"\n";
    text += "OS_ARCH=\"x86_64\"\nOS_NAME=\"Linux\"\n";
    // Any image type other than "jre" is written as JDK.
    text += std::string("IMAGE_TYPE=\"") + (imageType == "jre" ? "JRE" : "JDK") + "\"\n";
    return text;
}

// Bytes that gzip cannot shrink, so the download is as large as the runtime it stands for.
std::string incompressibleBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed makes every call with the same size give the same bytes.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    // Each step yields eight bytes, low byte first. Size 10 takes two steps, writing 8 bytes and
    // then 2; size 0 returns an empty string.
    for (std::size_t i = 0; i < size; i += 8) {
        // splitmix64
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        for (std::size_t b = 0; b < 8 && i + b < size; ++b) bytes[i + b] = static_cast<char>(z >> (8 * b));
    }
    return bytes;
}

}  // namespace

// Only 8 is special. Any other major, e.g. 17, becomes "jdk-17.0.5+11", semver "17.0.5+11.0.LTS"
// and fileVersion "17.0.5_11".
RuntimeRelease runtimeRelease(int major) {
    RuntimeRelease r;
    r.major = major;
    if (major == 8) {
        r.security = 402;
        r.build = 6;
        r.releaseName = "jdk8u402-b06";
        r.javaVersion = "1.8.0_402";
        r.openjdkVersion = "1.8.0_402-b06";
        r.semver = "8.0.402+6";
        r.fileVersion = "8u402b06";
        return r;
    }
    std::string version = std::to_string(major) + ".0.5";
    r.security = 5;
    r.build = 11;
    r.releaseName = "jdk-" + version + "+11";
    r.javaVersion = version;
    r.openjdkVersion = version + "+11" + (isLongTermSupport(major) ? "-LTS" : "");
    r.semver = version + "+11" + (isLongTermSupport(major) ? ".0.LTS" : "");
    r.fileVersion = version + "_11";
    return r;
}

std::string topFolder(const RuntimeRelease& release, const std::string& imageType) {
    return release.releaseName + (imageType == "jre" ? "-jre" : "");
}

std::string packageName(const RuntimeRelease& release, const std::string& imageType, const std::string& architecture) {
    return "OpenJDK" + std::to_string(release.major) + "U-" + imageType + "_" + architecture + "_linux_hotspot_" +
           release.fileVersion + ".tar.gz";
}

std::shared_ptr<const RuntimePackage> RuntimeArchives::package(int major, const std::string& imageType) {
    // The lock is held through the whole build, so concurrent first requests for one key build it
    // once. Requests for other keys wait meanwhile.
    std::lock_guard lock(mu_);
    // operator[] inserts a null slot. A map reference stays valid across later inserts.
    auto& slot = built_[{major, imageType}];
    if (slot) return slot;
    RuntimeRelease release = runtimeRelease(major);
    std::string top = topFolder(release, imageType);
    std::vector<ArchiveEntry> entries = {{top, "", 0755, true},
                                         {top + "/bin", "", 0755, true},
                                         {top + "/bin/java", options_.fakegame, 0755},
                                         {top + "/release", releaseFile(release, imageType)}};
    // Padding is added only when asked for, making the archive roughly that much larger.
    if (options_.runtimePaddingBytes > 0) {
        entries.push_back({top + "/lib", "", 0755, true});
        entries.push_back({top + "/lib/modules", incompressibleBytes(options_.runtimePaddingBytes)});
    }
    // The extra entry is named exactly as given, outside the top folder.
    if (!options_.runtimeEntry.empty()) entries.push_back({options_.runtimeEntry, "outside the runtime folder\n"});
    auto package = std::make_shared<RuntimePackage>();
    package->bytes = buildTarGz(entries);
    package->sha256 = sha256Hex(package->bytes);
    // Only now is the slot filled: if anything above throws, it stays null and the next call
    // rebuilds. The options are read only at this first build.
    slot = std::move(package);
    return slot;
}

}  // namespace fakevendor
