/*
 * Launches tarnwickd as a child process with test flags, waits for its first stdout line as a JSON
 * ready record, and then drives it through control endpoints using the control token from that
 * record. Every control helper goes through control, which builds a new HTTP client for each call
 * and throws unless the answer is 200. An optional lower open-file limit applies only while the
 * child is being forked, so the child inherits it and the test does not keep it.
 */
#include "support/tarnwickd.h"

#include "core/curl_http_client.h"

#include <sys/resource.h>

#include <stdexcept>

namespace tarnwick::testing {

namespace {

// A child started meanwhile takes this limit of open descriptors; the test's own comes back at the end.
class OpenFileLimit {
public:
    // A limit of zero or less changes nothing. Only the soft limit is lowered and the hard limit
    // stays, so the destructor can raise the soft limit back.
    explicit OpenFileLimit(int limit) : active_(limit > 0) {
        if (!active_) return;
        ::getrlimit(RLIMIT_NOFILE, &own_);
        rlimit lowered = own_;
        lowered.rlim_cur = static_cast<rlim_t>(limit);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() {
        if (active_) ::setrlimit(RLIMIT_NOFILE, &own_);
    }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    bool active_;
    rlimit own_{};
};

}  // namespace

Tarnwickd::Tarnwickd(TarnwickdOptions options) {
    std::vector<std::string> args = {"--data", (dataDir_ / "service").string(), "--faults", "--region", options.region,
                                     "--country", options.country, "--password-iterations", "1000"};
    for (int i = 0; i < options.listeners; ++i) {
        args.push_back("--listen");
        // Port 0 lets each listener take any free port.
        args.push_back("127.0.0.1:0");
    }
    if (options.demo) args.push_back("--demo");
    if (options.autoBrowserSignIn) args.push_back("--auto-browser-sign-in");
    for (const auto& relay : options.relays) {
        args.push_back("--relay");
        args.push_back(relay);
    }
    args.push_back("--relay-heartbeat-ms");
    args.push_back(std::to_string(options.relayHeartbeatMs));
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    {
        // The block ends right after spawning, so the lowered limit is restored at once and only
        // the child runs with it.
        OpenFileLimit limit(options.openFileLimit);
        process_ = std::make_unique<ChildProcess>(TARNWICKD_PATH, args, options.environment,
                                                  options.captureLog);
    }
    // The service must print its ready line within 30 seconds, and ready_ later supplies the
    // control token.
    auto line = process_->readLine(std::chrono::seconds(30));
    if (!line) throw std::runtime_error("tarnwickd printed no ready line");
    auto parsed = parseJson(*line);
    if (!parsed) throw std::runtime_error("tarnwickd ready line is not JSON: " + *line);
    ready_ = *parsed;
}

// A zero wait also reaps the child if it has ended, and the exit code then stays cached.
bool Tarnwickd::running() { return !process_->wait(std::chrono::milliseconds(0)).has_value(); }

// Returns all standard error collected so far, which stays empty unless the service was started
// with captureLog.
std::string Tarnwickd::log(std::chrono::milliseconds wait) { return process_->drainStderr(wait); }

std::shared_ptr<HttpClient> Tarnwickd::client() const {
    // A new client is built on every call, with 10 seconds and the service's CA file as its
    // options.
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
    // Any status other than 200 throws, naming the path and either the status or the client's
    // error text; a body that is not JSON gives null.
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

RelayToken Tarnwickd::createToken(const std::vector<std::string>& protocols, const std::string& relay, int expiresIn) {
    Json ports = Json::array();
    for (const auto& protocol : protocols) ports.push_back({{"protocol", protocol}});
    Json answer = control("POST", "/_control/tokens", {{"relay", relay}, {"ports", ports}, {"expiresIn", expiresIn}});
    RelayToken token;
    token.token = answer["token"].get<std::string>();
    std::string address = answer["relay"].get<std::string>();
    token.host = address.substr(0, address.rfind(':'));
    token.port = std::stoi(address.substr(address.rfind(':') + 1));
    // Each port entry becomes a (protocol, port) pair, in the order of the answer.
    for (const auto& port : answer["ports"]) token.ports.emplace_back(port["protocol"].get<std::string>(), port["port"].get<int>());
    return token;
}

void Tarnwickd::relayFaults(const Json& faults, const std::string& relay) {
    Json body = faults;
    // Any "relay" field already in faults is replaced by the relay argument.
    body["relay"] = relay;
    control("POST", "/_control/relay-faults", body);
}

void Tarnwickd::relayInject(const std::string& frameHex, const std::string& relay) {
    control("POST", "/_control/relay-inject", {{"relay", relay}, {"frameHex", frameHex}});
}

void Tarnwickd::relayDrop(const std::string& relay) { control("POST", "/_control/relay-drop", {{"relay", relay}}); }

Json Tarnwickd::relaySessions(const std::string& relay) {
    // Only the "sessions" member of the answer is returned.
    return control("GET", "/_control/relay-sessions?relay=" + relay)["sessions"];
}

}  // namespace tarnwick::testing
