#pragma once
// A tarnwickd started for one test on loopback with its own data folder, its fault surface on.

#include "core/http_client.h"
#include "core/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct TarnwickdOptions {
    int listeners = 2;  // API endpoints (primary, backup, ...)
    bool demo = false;
    std::string region = "eu";
    std::string country = "DE";
    std::vector<std::string> relays = {"127.0.0.2:0:0"};
    int relayHeartbeatMs = 5000;
    std::vector<std::string> extraArgs;  // for example {"--promo", "CODE=pro:30"}
    // The browser sign-in page signs in without a password (--auto-browser-sign-in); off to test the real form.
    bool autoBrowserSignIn = true;
    bool captureLog = false;             // keep its standard error for log(); the test must read it as it goes
    int openFileLimit = 0;               // its limit of open descriptors (RLIMIT_NOFILE); 0 keeps the test's
    std::map<std::string, std::string> environment;  // set for it on top of the test's own
};

struct RelayToken {
    std::string token;
    std::string host;  // the relay's address
    int port = 0;      // its tunnel port
    std::vector<std::pair<std::string, int>> ports;  // (protocol, public port)
};

class Tarnwickd {
public:
    explicit Tarnwickd(TarnwickdOptions options = {});

    const Json& ready() const { return ready_; }
    std::string api(std::size_t listener = 0) const { return ready_["apiUrls"].at(listener).get<std::string>(); }
    std::string caFile() const { return ready_["caFile"].get<std::string>(); }

    // A client that trusts the counterpart's CA.
    std::shared_ptr<HttpClient> client() const;
    HttpClientFactory clientFactory() const;

    // Fault surface: {"path", "listener", "status", "delayMs", "malformed", "times"}.
    void inject(const Json& rule);
    void clearFaults();
    // The paths requested so far (control calls excluded).
    std::vector<std::string> requestedPaths();

    // Relay control: a token for the given protocols (ports allocated), faults, raw frames, drops, sessions.
    RelayToken createToken(const std::vector<std::string>& protocols, const std::string& relay = "relay-1",
                           int expiresIn = 3600);
    void relayFaults(const Json& faults, const std::string& relay = "relay-1");
    void relayInject(const std::string& frameHex, const std::string& relay = "relay-1");
    void relayDrop(const std::string& relay = "relay-1");
    Json relaySessions(const std::string& relay = "relay-1");

    Json control(const std::string& method, const std::string& path, const Json& body = nullptr);

    int pid() const { return process_->pid(); }
    // False once the process has ended (a crash included).
    bool running();
    // What it logged so far (with captureLog), waiting up to `wait` for more.
    std::string log(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

private:
    TempDir dataDir_;
    std::unique_ptr<ChildProcess> process_;
    Json ready_;
};

}  // namespace tarnwick::testing
