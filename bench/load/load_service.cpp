/*
 * Starts tarnwickd as a child process and asks its control endpoint for tunnel tokens. start
 * launches the program with its output sent to files in the work folder. It then waits up to 30
 * seconds for an output line that starts with '{' and keeps it, parsed, as the ready JSON.
 * tunnelTo reads the API URL, control token and CA file from that JSON, so start must succeed
 * before any token is asked for.
 */
#include "load_service.h"

#include "core/curl_http_client.h"

namespace tarnwick::bench {

namespace {
using namespace std::chrono_literals;
}

Result<std::unique_ptr<LoadService>> LoadService::start(const std::string& tarnwickd, const std::filesystem::path& dir) {
    auto process = ChildProcess::start(LaunchPlan{
        .program = tarnwickd,
        .args = {"--data", (dir / "service").string(), "--faults", "--listen", "127.0.0.1:0", "--relay", "127.0.0.1:0:0",
                 "--password-iterations", "1000"},
        .stdoutFile = dir / "tarnwickd.out",
        .stderrFile = dir / "tarnwickd.err"});
    if (!process) return process.error();
    auto line = waitForLine(dir / "tarnwickd.out", [](const std::string& l) { return !l.empty() && l[0] == '{'; }, 30s,
                            **process);
    if (!line) return line.error();
    auto ready = parseJson(*line);
    if (!ready) return wrapError("tarnwickd's ready line", ready.error());
    return std::make_unique<LoadService>(std::move(*process), std::move(*ready));
}

Result<TunnelPlan> LoadService::tunnelTo(int gamePort) {
    auto client = makeCurlHttpClient(HttpClientOptions{10s, caFile()});
    HttpRequest request;
    request.method = "POST";
    // Only the first API URL is used; at() throws if the ready line lists none.
    request.url = ready_["apiUrls"].at(0).get<std::string>() + "/_control/tokens";
    request.headers = {{"X-Control-Token", ready_["controlToken"].get<std::string>()},
                       {"Content-Type", "application/json"}};
    // One TCP port with no number given, so the answer names the port. The token lasts 86400
    // seconds, longer than the longest churn the options allow (3600 s).
    request.body = Json{{"relay", "relay-1"}, {"ports", Json::array({{{"protocol", "tcp"}}})}, {"expiresIn", 86400}}.dump();
    auto response = client->send(request);
    if (!response) return wrapError("token", response.error());
    if (response->status != 200) return errorf("token: status {}: {}", response->status, response->body);
    auto answer = parseJson(response->body);
    if (!answer) return wrapError("token answer", answer.error());
    std::string relay = (*answer)["relay"].get<std::string>();
    TunnelPlan plan;
    plan.relayHost = relay.substr(0, relay.rfind(':'));
    plan.relayPort = std::stoi(relay.substr(relay.rfind(':') + 1));
    plan.token = (*answer)["token"].get<std::string>();
    plan.publicPort = (*answer)["ports"].at(0)["port"].get<int>();
    plan.gamePort = gamePort;
    return plan;
}

}  // namespace tarnwick::bench
