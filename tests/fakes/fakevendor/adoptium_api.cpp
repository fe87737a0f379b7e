/*
 * Serves a fake Adoptium v3 API with three routes: a JSON list of a feature version's assets, a
 * 307 redirect from the "latest binary" path to a package URL, and under /downloads the package
 * bytes or their checksum file. The list and download routes share one RuntimeArchives built from
 * the options, so the size and checksum in the list come from the same source the download serves.
 * An Asset names a (feature, image type, architecture) triple. offered hides JRE images of majors
 * listed as JDK-only, and publishedChecksum gives a wrong digest when "runtime" corruption is
 * asked for.
 */
#include "adoptium_api.h"

#include "digests.h"
#include "runtime_archives.h"

#include <memory>
#include <optional>

namespace fakevendor {

using tarnwickd::Request;
using tarnwickd::Response;

namespace {

// Feature versions 8 to 25 inclusive are accepted: featureVersion rejects anything outside, and
// assetOfPackage scans exactly this range.
constexpr int kOldestFeature = 8;
constexpr int kNewestFeature = 25;
// With kImageTypes this gives four assets per feature version, one for each architecture and image
// type.
const std::vector<std::string> kArchitectures = {"x64", "aarch64"};
const std::vector<std::string> kImageTypes = {"jre", "jdk"};

// The binary route fills major with 0 when the feature does not parse; that route's known check
// then rejects it.
struct Asset {
    int major = 0;
    std::string imageType;
    std::string architecture;
};

// The whole text must be consumed: "17" gives 17, "17a" stops with used 2 of 3 and gives nothing,
// "7" is out of range, and "abc" makes stoi throw, which is caught here.
std::optional<int> featureVersion(const std::string& text) {
    try {
        std::size_t used = 0;
        int major = std::stoi(text, &used);
        if (used == text.size() && major >= kOldestFeature && major <= kNewestFeature) return major;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// A JDK is always offered; a JRE only when its major is not in majorsWithoutJre, so --no-jre 11
// hides jre-11 from the list and makes its URLs answer 404.
bool offered(const Asset& asset, const VendorOptions& options) {
    return asset.imageType != "jre" || !options.majorsWithoutJre.contains(asset.major);
}

// When corrupted, the published value is the SHA-256 of the real hex digest, still 64 hex
// characters but never the package's digest.
std::string publishedChecksum(const RuntimePackage& package, const VendorOptions& options) {
    return options.corrupts("runtime") ? sha256Hex(package.sha256) : package.sha256;
}

// A parameter that is absent or present but empty both give "", which matches below treats as "any
// value".
std::string queryValue(const Request& request, const std::string& name) {
    auto it = request.query.find(name);
    return it == request.query.end() ? std::string() : it->second;
}

// A query parameter that is absent takes every value, as the real API does.
bool matches(const Request& request, const std::string& name, const std::string& value) {
    std::string wanted = queryValue(request, name);
    return wanted.empty() || wanted == value;
}

// The link is the same /downloads path the download route answers, and checksum_link adds the
// suffix that route strips off.
nlohmann::json assetJson(const Asset& asset, const RuntimePackage& package, const VendorOptions& options) {
    RuntimeRelease release = runtimeRelease(asset.major);
    std::string name = packageName(release, asset.imageType, asset.architecture);
    std::string link = options.baseUrl + "/downloads/" + name;
    return {{"binary",
             {{"architecture", asset.architecture},
              {"download_count", 1000},
              {"heap_size", "normal"},
              {"image_type", asset.imageType},
              {"jvm_impl", "hotspot"},
              {"os", "linux"},
              {"package",
               {{"checksum", publishedChecksum(package, options)},
                {"checksum_link", link + ".sha256.txt"},
                {"download_count", 1000},
                {"link", link},
                {"name", name},
                {"size", package.bytes.size()}}},
              {"project", "jdk"},
              {"scm_ref", release.releaseName + "_adopt"},
              {"updated_at", "2024-10-16T08:00:00Z"}}},
            {"release_name", release.releaseName},
            {"vendor", "eclipse"},
            {"version",
             {{"build", release.build},
              {"major", release.major},
              {"minor", 0},
              {"openjdk_version", release.openjdkVersion},
              {"security", release.security},
              {"semver", release.semver}}}};
}

// The 404 body the binary route gives for any request it does not publish.
Response noRelease() { return Response::json(404, {{"errorMessage", "No releases match the request"}}); }

// The asset a package name stands for, when it is one this vendor publishes.
std::optional<Asset> assetOfPackage(const std::string& name) {
    // Brute-force search through all 72 names (18 majors, 2 architectures, 2 image types); the
    // first packageName equal to the request wins.
    for (int major = kOldestFeature; major <= kNewestFeature; ++major)
        for (const auto& architecture : kArchitectures)
            for (const auto& imageType : kImageTypes)
                if (packageName(runtimeRelease(major), imageType, architecture) == name)
                    return Asset{major, imageType, architecture};
    return std::nullopt;
}

}  // namespace

// The lambdas capture options by reference, so options must outlive the router; archives is held
// by shared_ptr copies in the lambdas that use it.
void addAdoptiumApi(VendorRoutes& routes, const VendorOptions& options) {
    auto archives = std::make_shared<RuntimeArchives>(options);

    routes.get("/v3/assets/latest/{feature}/{jvm}", [archives, &options](Request& request) {
        auto major = featureVersion(request.params.at("feature"));
        // A bad feature is the only 400 here; every other mismatch gives 200 with an empty array.
        if (!major) return Response::json(400, {{"errorMessage", "Unsupported feature version"}});
        nlohmann::json assets = nlohmann::json::array();
        // jvm must be hotspot, and the os and vendor filters, when given, must be linux and
        // eclipse.
        if (request.params.at("jvm") != "hotspot" || !matches(request, "os", "linux") ||
            !matches(request, "vendor", "eclipse"))
            return Response::json(200, assets);
        for (const auto& architecture : kArchitectures) {
            for (const auto& imageType : kImageTypes) {
                Asset asset{*major, imageType, architecture};
                // For example architecture=aarch64 with no image_type yields the aarch64 jre and
                // jdk, minus the jre when that major is JDK-only.
                if (!matches(request, "architecture", architecture) || !matches(request, "image_type", imageType) ||
                    !offered(asset, options))
                    continue;
                assets.push_back(assetJson(asset, *archives->package(asset.major, imageType), options));
            }
        }
        return Response::json(200, assets);
    });

    // Every path segment must match exactly one published value, or the answer is the 404 from
    // noRelease.
    routes.get("/v3/binary/latest/{feature}/{release}/{os}/{arch}/{image}/{jvm}/{heap}/{vendor}",
               [&options](Request& request) {
                   auto major = featureVersion(request.params.at("feature"));
                   const auto& p = request.params;
                   Asset asset{major.value_or(0), p.at("image"), p.at("arch")};
                   bool known = major && p.at("release") == "ga" && p.at("os") == "linux" &&
                                (asset.architecture == "x64" || asset.architecture == "aarch64") &&
                                (asset.imageType == "jre" || asset.imageType == "jdk") && p.at("jvm") == "hotspot" &&
                                p.at("heap") == "normal" && p.at("vendor") == "eclipse";
                   // A JRE of a JDK-only major is refused here too, as in the list.
                   if (!known || !offered(asset, options)) return noRelease();
                   // The 307 points at the same /downloads URL that assetJson publishes as the
                   // link; the body stays empty.
                   Response redirect;
                   redirect.status = 307;
                   redirect.contentType = "text/plain";
                   redirect.headers.emplace_back(
                       "Location", options.baseUrl + "/downloads/" +
                                       packageName(runtimeRelease(asset.major), asset.imageType, asset.architecture));
                   return redirect;
               });

    // Answers both "<package>" and "<package>.sha256.txt".
    routes.get("/downloads/{name}", [archives, &options](Request& request) {
        std::string name = request.params.at("name");
        const std::string checksumSuffix = ".sha256.txt";
        bool checksumFile = name.ends_with(checksumSuffix);
        // Strips the suffix so the checksum file resolves through the same package lookup as the
        // package itself.
        if (checksumFile) name.resize(name.size() - checksumSuffix.size());
        auto asset = assetOfPackage(name);
        // Names of no published package, and hidden JREs, give 404.
        if (!asset || !offered(*asset, options)) return Response::json(404, {{"errorMessage", "Not found"}});
        auto package = archives->package(asset->major, asset->imageType);
        // The line follows the sha256sum layout (digest, two spaces, name) and carries the
        // published digest, so a corrupted digest here agrees with the one in the JSON.
        if (checksumFile) return fileAnswer(publishedChecksum(*package, options) + "  " + name + "\n", "text/plain");
        return fileAnswer(package->bytes, "application/x-gzip");
    });
}

}  // namespace fakevendor
