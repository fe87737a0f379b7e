/*
 * Starts the fakevendor program with a private data folder and turns each option that is set into
 * command-line flags. It then blocks until the program prints a JSON ready line naming its base
 * URL and CA file. Tests reach it through a curl client that trusts that CA, ask it for the paths
 * it has served, and read its captured standard error.
 */
#include "support/fake_vendor.h"

#include "core/curl_http_client.h"

#include <stdexcept>

namespace tarnwick::testing {

FakeVendor::FakeVendor(FakeVendorOptions options) {
    // dataDir_ is declared before process_, so the folder exists before the child starts.
    std::vector<std::string> args = {"--data", (dataDir_ / "vendor").string(), "--fakegame", FAKEGAME_PATH};
    if (options.runtimePaddingMb > 0) {
        args.push_back("--runtime-padding-mb");
        args.push_back(std::to_string(options.runtimePaddingMb));
    }
    for (int major : options.noJre) {
        args.push_back("--no-jre");
        args.push_back(std::to_string(major));
    }
    for (const auto& what : options.corrupt) {
        args.push_back("--corrupt");
        args.push_back(what);
    }
    if (!options.runtimeEntry.empty()) {
        args.push_back("--runtime-entry");
        args.push_back(options.runtimeEntry);
    }
    // The version groups are written to a JSON file in the data folder and passed by its path.
    if (options.paperVersions) {
        auto file = dataDir_ / "paper-versions.json";
        writeText(file, options.paperVersions->dump());
        args.push_back("--paper-versions");
        args.push_back(file.string());
    }
    process_ = std::make_unique<ChildProcess>(FAKEVENDOR_PATH, args, std::map<std::string, std::string>{},
                                              options.captureLog);
    // Startup throws if no line comes within 30 seconds or the line lacks "fakevendor": "ready";
    // the URL and CA file are read only after that check.
    auto line = process_->readLine(std::chrono::seconds(30));
    if (!line) throw std::runtime_error("fakevendor printed no ready line");
    auto ready = parseJson(*line);
    if (!ready || ready->value("fakevendor", "") != "ready")
        throw std::runtime_error("fakevendor's ready line is not the expected JSON: " + *line);
    url_ = (*ready)["url"].get<std::string>();
    caFile_ = (*ready)["caFile"].get<std::string>();
}

std::shared_ptr<HttpClient> FakeVendor::client() const {
    // Makes a new client on each call, with a 30 second timeout and caFile_ as its extra trusted
    // authority.
    return makeCurlHttpClient(HttpClientOptions{std::chrono::seconds(30), caFile_});
}

std::vector<std::string> FakeVendor::requestedPaths() const {
    HttpRequest request;
    // The vendor lists its served paths at /_requests; any failure, non-200 status or non-array
    // answer throws.
    request.url = url_ + "/_requests";
    auto response = client()->send(request);
    if (!response || response->status != 200) throw std::runtime_error("fakevendor did not list its requests");
    auto paths = parseJson(response->body);
    if (!paths || !paths->is_array()) throw std::runtime_error("fakevendor's request list is not JSON");
    return paths->get<std::vector<std::string>>();
}

std::string FakeVendor::log(std::chrono::milliseconds wait) { return process_->drainStderr(wait); }

void writeCaBundle(const std::filesystem::path& bundle, const std::vector<std::string>& pemFiles) {
    std::string pem;
    for (const auto& file : pemFiles) {
        std::string content = readText(file);
        if (content.empty()) throw std::runtime_error("no certificate in " + file);
        pem += content;
        // Each file's PEM is made to end on a newline, so the next file's first line never joins
        // the last line; an empty file throws.
        if (pem.back() != '\n') pem += '\n';
    }
    writeText(bundle, pem);
}

}  // namespace tarnwick::testing
