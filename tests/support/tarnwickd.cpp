#include "support/tarnwickd.h"

#include "core/curl_http_client.h"

#include <stdexcept>

namespace tarnwick::testing {

Tarnwickd::Tarnwickd(TarnwickdOptions options) {
    std::vector<std::string> args = {"--data", (dataDir_ / "service").string(), "--faults", "--region", options.region,
                                     "--country", options.country, "--password-iterations", "1000"};
    for (int i = 0; i < options.listeners; ++i) {
        args.push_back("--listen");
        args.push_back("127.0.0.1:0");
    }
    if (options.demo) args.push_back("--demo");
    process_ = std::make_unique<ChildProcess>(TARNWICKD_PATH, args);
    auto line = process_->readLine(std::chrono::seconds(30));
    if (!line) throw std::runtime_error("tarnwickd printed no ready line");
    auto parsed = parseJson(*line);
    if (!parsed) throw std::runtime_error("tarnwickd ready line is not JSON: " + *line);
    ready_ = *parsed;
}

std::shared_ptr<HttpClient> Tarnwickd::client() const {
    return makeCurlHttpClient(HttpClientOptions{std::chrono::seconds(10), caFile()});
}

HttpClientFactory Tarnwickd::clientFactory() const { return curlHttpClientFactory(caFile()); }

Json Tarnwickd::control(const std::string& method, const std::string& path, const Json& body) {
    HttpRequest request;
    request.method = method;
    request.url = api() + path;
    request.headers = {{"X-Control-Token", ready_["controlToken"].get<std::string>()},
                       {"Content-Type", "application/json"}};
    if (!body.is_null()) request.body = body.dump();
    auto response = client()->send(request);
    if (!response || response->status != 200) {
        throw std::runtime_error("control call " + path + " failed: " +
                                 (response ? std::to_string(response->status) : response.errorText()));
    }
    auto parsed = parseJson(response->body);
    return parsed ? *parsed : Json();
}

void Tarnwickd::inject(const Json& rule) { control("POST", "/_control/faults", rule); }

void Tarnwickd::clearFaults() { control("DELETE", "/_control/faults"); }

std::vector<std::string> Tarnwickd::requestedPaths() {
    std::vector<std::string> paths;
    Json answer = control("GET", "/_control/requests");
    for (const auto& r : answer["requests"]) paths.push_back(r["path"].get<std::string>());
    return paths;
}

}  // namespace tarnwick::testing
