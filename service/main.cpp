// tarnwickd: the service counterpart. HTTPS JSON API with its own CA, SQLite storage, an optional demo account
// and, only with --faults, a fault-injection surface. Prints one JSON ready line on stdout once it serves.

#include "api/account_endpoints.h"
#include "api/answer_style_control.h"
#include "api/browser_login_endpoints.h"
#include "api/endpoints.h"
#include "api/plan_endpoints.h"
#include "api/port_probe_endpoints.h"
#include "api/relay_endpoints.h"
#include "api/session_endpoints.h"
#include "api/token_endpoints.h"
#include "failure_guard.h"
#include "http/faults.h"
#include "io_context_pool.h"
#include "http/https_server.h"
#include "log.h"
#include "memory_tuning.h"
#include "split.h"
#include "relay/port_allocator.h"
#include "relay/relay.h"
#include "relay/relay_control.h"
#include "store/database.h"
#include "store/password_hash.h"
#include "store/plans.h"
#include "store/schema.h"
#include "store/sessions.h"
#include "store/tokens.h"
#include "store/users.h"
#include "tls_material.h"

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <thread>

using namespace tarnwickd;
namespace fs = std::filesystem;

namespace {

// Command-line settings with their defaults; main binds each field to an option, and run reads
// them once at start.
struct Options {
    fs::path dataDir;
    // Two API addresses by default; each listener's index in this list becomes Request::listener.
    std::vector<std::string> listen = {"127.0.0.1:47300", "127.0.0.1:47301"};
    bool demo = false;
    bool faults = false;
    std::string region = "eu";
    std::string country = "DE";
    int passwordIterations = 120000;
    std::vector<std::string> relays = {"127.0.0.1:47310:47311"};
    std::string publicBind;
    int relayHeartbeatMs = 5000;
    int tunnelWriteTimeoutMs = 5000;
    // 4u << 20 is 4194304 bytes.
    std::size_t visitorQueueBytes = 4u << 20;
    int visitorStallMs = 5000;
    int tunnelAuthTimeoutMs = 10000;
    std::size_t preAuthPerAddress = 8;
    int tunnelIdleMs = 30000;
    std::string googleEmail = "google.player@tarnwick.test";
    bool autoBrowserSignIn = false;
    std::vector<std::string> promoCodes;
    // 64 * 1024 is 65536 bytes, used for routes that carry no limit of their own.
    std::size_t maxBodyBytes = 64 * 1024;
    SignInLimits signIn;
    int probeTimeoutMs = 2000;
    std::size_t probeThreads = 4;
    std::size_t probesPerUser = 2;
};

// CODE=PLAN_SLUG:DAYS[:MAX_USES]
void definePromo(PlanStore& plans, const std::string& text) {
    // "SPRING=pro:30:5" defines code SPRING for plan pro, 30 days, at most 5 uses; without the
    // third part 0 is passed. An empty code, a missing '=' or a wrong count of parts throws, as
    // does std::stoll on a non-number.
    auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0) throw std::invalid_argument("bad --promo " + text);
    std::vector<std::string> parts = split(text.substr(equals + 1), ':');
    if (parts.size() < 2 || parts.size() > 3) throw std::invalid_argument("bad --promo " + text);
    plans.definePromo(text.substr(0, equals), parts[0], std::stoll(parts[1]), parts.size() > 2 ? std::stoll(parts[2]) : 0);
}

// 30 days in seconds: 30 * 24 * 3600 = 2592000.
constexpr std::int64_t kDemoTokenLifetime = 30 * 24 * 3600;

// HOST[:TUNNEL_PORT[:PING_PORT]]
RelayConfig parseRelay(const std::string& text, std::size_t index, const Options& options) {
    RelayConfig config;
    // Ids follow the order of --relay, so the first is relay-1.
    config.id = "relay-" + std::to_string(index + 1);
    std::vector<std::string> parts = split(text, ':');
    if (parts.empty() || parts.size() > 3 || parts[0].empty()) throw std::invalid_argument("bad --relay " + text);
    config.host = parts[0];
    if (parts.size() > 1) config.tunnelPort = static_cast<unsigned short>(std::stoi(parts[1]));
    if (parts.size() > 2) config.pingPort = static_cast<unsigned short>(std::stoi(parts[2]));
    // Every relay gets the same tunnel and visitor limits, given once on the command line.
    config.publicBind = options.publicBind;
    config.heartbeatInterval = std::chrono::milliseconds(options.relayHeartbeatMs);
    config.tunnelWriteTimeout = std::chrono::milliseconds(options.tunnelWriteTimeoutMs);
    config.visitorQueueLimit = options.visitorQueueBytes;
    config.visitorStallTimeout = std::chrono::milliseconds(options.visitorStallMs);
    config.authTimeout = std::chrono::milliseconds(options.tunnelAuthTimeoutMs);
    config.preAuthPerAddress = options.preAuthPerAddress;
    config.idleTimeout = std::chrono::milliseconds(options.tunnelIdleMs);
    return config;
}

// The demo user's tunnel token on the first relay, with one TCP and one UDP public port that are free now.
Json ensureDemoTunnel(TokenStore& tokens, UserStore& users, const std::string& email, const RelayConfig& relay) {
    // Dereferenced without a check; run calls this only with the email of the account
    // ensureDemoAccount returned.
    auto user = users.findByEmail(email);
    // Ports are checked and chosen on the address visitors connect to: --public-bind when given,
    // else the relay's host.
    std::string bind = relay.publicBind.empty() ? relay.host : relay.publicBind;
    auto record = tokens.findByName(user->id, "demo-tunnel");
    // An expired token's ports may have gone to another token meanwhile.
    bool usable = record && record->relayId == relay.id && record->expiresAt > unixNow() && record->ports.size() == 2 &&
                  std::all_of(record->ports.begin(), record->ports.end(),
                              [&](const PortGrant& g) { return portBindable(bind, g.protocol, g.port); });
    if (!usable) {
        // New ports avoid those already reserved on this relay. A token on the same relay keeps
        // its token string and only gets the new ports; otherwise a new token is created.
        std::vector<PortGrant> ports = {{"tcp", findFreePort(bind, "tcp", tokens.reservedPorts(relay.id, "tcp"))},
                                        {"udp", findFreePort(bind, "udp", tokens.reservedPorts(relay.id, "udp"))}};
        if (record && record->relayId == relay.id) {
            tokens.replacePorts(record->id, ports);
            record->ports = ports;
        } else {
            record = tokens.create(user->id, relay.id, ports, kDemoTokenLifetime, "demo-tunnel");
        }
    }
    // Each start moves the expiry to 30 days from now, so a demo that runs again keeps the same
    // token.
    tokens.extend(record->id, unixNow() + kDemoTokenLifetime);
    Json ports = Json::array();
    for (const auto& grant : record->ports) ports.push_back({{"protocol", grant.protocol}, {"port", grant.port}});
    return Json{{"relay", relay.host + ":" + std::to_string(relay.tunnelPort)}, {"token", record->token}, {"ports", ports}};
}

std::pair<std::string, unsigned short> splitHostPort(const std::string& text) {
    // The last ':' separates the port, so "[::1]:47300" gives host ::1 and port 47300 once the
    // brackets are removed. Text without a colon throws, as does std::stoi on a non-numeric port.
    auto colon = text.rfind(':');
    if (colon == std::string::npos) throw std::invalid_argument("expected HOST:PORT, got " + text);
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = std::stoi(text.substr(colon + 1));
    if (port < 0 || port > 65535) throw std::invalid_argument("port out of range in " + text);
    return {host, static_cast<unsigned short>(port)};
}

// IPv6 literals get brackets in URLs: "::1" becomes "[::1]".
std::string urlHost(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// Loopback addresses the counterpart may serve on (several relays use 127.0.0.x), plus the listen hosts.
std::vector<std::string> certificateAddresses(const std::vector<std::string>& listenHosts) {
    std::vector<std::string> ips = {"::1"};
    for (int i = 1; i <= 16; ++i) ips.push_back("127.0.0." + std::to_string(i));
    for (const auto& host : listenHosts) {
        if (std::find(ips.begin(), ips.end(), host) == ips.end() && host != "localhost") ips.push_back(host);
    }
    return ips;
}

int run(const Options& options) {
    // The data folder's permissions are replaced with owner-only access (0700), whatever they were
    // before.
    fs::create_directories(options.dataDir);
    fs::permissions(options.dataDir, fs::perms::owner_all, fs::perm_options::replace);

    Database db(options.dataDir / "tarnwickd.db");
    // Migrations run before any store is built on the database.
    db.migrate(schemaMigrations());
    UserStore users(db, options.passwordIterations);

    std::vector<std::pair<std::string, unsigned short>> addresses;
    std::vector<std::string> hosts;
    for (const auto& text : options.listen) {
        addresses.push_back(splitHostPort(text));
        hosts.push_back(addresses.back().first);
    }

    // The CA must exist before the server certificate, whose addresses cover the listen hosts and
    // then each relay's host.
    CertificateAuthority ca = ensureCertificateAuthority(options.dataDir);
    std::vector<RelayConfig> relayConfigs;
    for (std::size_t i = 0; i < options.relays.size(); ++i) {
        relayConfigs.push_back(parseRelay(options.relays[i], i, options));
        hosts.push_back(relayConfigs.back().host);
    }
    PemPair serverCert = issueServerCertificate(ca, {"localhost"}, certificateAddresses(hosts));
    boost::asio::ssl::context tls(boost::asio::ssl::context::tls_server);
    // Only TLS 1.2 and later are accepted: SSLv2, SSLv3, TLS 1.0 and 1.1 are switched off.
    tls.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                    boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                    boost::asio::ssl::context::no_tlsv1_1);
    tls.use_certificate_chain(boost::asio::buffer(serverCert.certificate));
    tls.use_private_key(boost::asio::buffer(serverCert.privateKey), boost::asio::ssl::context::pem);

    Router router;
    registerRegionEndpoints(router, RegionAnswer{options.region, options.country});

    std::unique_ptr<FaultInjector> faults;
    std::string controlToken;
    if (options.faults) {
        // A fresh control token on each run, printed only in the ready line.
        controlToken = randomPassword(32);
        faults = std::make_unique<FaultInjector>(controlToken);
        faults->registerControlEndpoints(router);
    }

    std::optional<DemoAccount> demo;
    if (options.demo) demo = ensureDemoAccount(users, options.dataDir);

    // The tunnels' threads outlive the main context: accepts still pending there hold sockets of the tunnels'
    // contexts, which must exist while those go.
    IoContextPool tunnelThreads(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    boost::asio::io_context io;
    TokenStore tokens(db);
    SessionStore sessions(db);
    // Runs before any relay starts, so sessions left open in the database by an earlier run are
    // ended first.
    sessions.endAllOpen();
    PlanStore plans(db);
    for (const auto& promo : options.promoCodes) definePromo(plans, promo);
    std::vector<std::unique_ptr<Relay>> relays;
    for (const auto& config : relayConfigs) {
        // Each relay gets the main context and the tunnel pool, and is started as soon as it is
        // built.
        relays.push_back(std::make_unique<Relay>(io, tunnelThreads, tls, config, tokens, sessions));
        relays.back()->start();
    }
    // Relay control needs the relays, so it is registered after they exist.
    if (faults) registerRelayControl(*faults, router, relays, users);
    JwtSigner jwt(options.dataDir);
    AnswerStyle style;
    SignInThrottle signIns(options.signIn);
    // api.relays holds raw pointers into relays, which stays alive until run returns.
    ApiContext api{users, tokens, sessions, plans, jwt, {}, style, certificateSha256(serverCert.certificate), signIns};
    for (const auto& relay : relays) api.relays.push_back(relay.get());
    registerAccountEndpoints(router, api);
    registerTokenEndpoints(router, api);
    registerRelayEndpoints(router, api, options.country);
    registerSessionEndpoints(router, api);
    registerPlanEndpoints(router, api);
    registerBrowserLoginEndpoints(router, api, BrowserSignInOptions{options.autoBrowserSignIn, options.googleEmail});
    if (options.autoBrowserSignIn) logf("[TARNWICKD] Browser sign-in signs anyone in without a password (--auto-browser-sign-in)");
    PortProbes probes(ProbeLimits{std::chrono::milliseconds(options.probeTimeoutMs), options.probeThreads,
                                  options.probesPerUser});
    registerPortProbeEndpoints(router, api, probes);
    if (faults) registerAnswerStyleControl(*faults, router, style);
    // Handlers run on these four threads, apart from the two that run io.
    boost::asio::thread_pool workers(4);
    HttpsServer server(io, tls, router, workers, faults.get(), options.maxBodyBytes);
    Json urls = Json::array();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // The index i becomes Request::listener; with port 0 the URL carries the port the system
        // chose.
        unsigned short port = server.listen(addresses[i].first, addresses[i].second, static_cast<int>(i));
        urls.push_back("https://" + urlHost(addresses[i].first) + ":" + std::to_string(port));
        logf("[TARNWICKD] API listening on {}", urls.back().get<std::string>());
    }

    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    // The first SIGINT or SIGTERM stops io, which makes both runner threads below return.
    signals.async_wait([&](const boost::system::error_code&, int) {
        logf("[TARNWICKD] Stopping");
        io.stop();
    });

    Json relayJson = Json::array();
    for (const auto& relay : relays) {
        const auto& c = relay->config();
        relayJson.push_back({{"proxyId", c.id},
                             {"ipAddress", c.host},
                             {"port", c.tunnelPort},
                             {"pingPort", c.pingPort},
                             {"certificateSha256", certificateSha256(serverCert.certificate)}});
    }
    // Printed after every listener is bound but before io runs; "api" is the first --listen
    // address.
    Json ready{{"api", urls.front()}, {"apiUrls", urls}, {"caFile", fs::absolute(ca.certificateFile).string()},
               {"relays", relayJson}};
    if (demo) ready["demoUser"] = {{"email", demo->email}, {"password", demo->password}};
    // The demo tunnel needs a relay, so without one it is left out.
    if (demo && !relays.empty()) ready["demoTunnel"] = ensureDemoTunnel(tokens, users, demo->email, relays.front()->config());
    if (faults) ready["controlToken"] = controlToken;
    std::cout << ready.dump() << std::endl;

    std::vector<std::jthread> threads;
    // Two threads run the main context; clearing the vector joins them once io has stopped.
    for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { runGuarded(io, "the main context"); });
    threads.clear();  // joins
    // Tunnels stop before the relays they report to go.
    tunnelThreads.stop();
    // Waits for the worker threads to finish last.
    workers.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Ignoring SIGPIPE makes a write to a socket the peer closed return an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    tarnwickd::keepLargeBlocksReturnable();
    CLI::App cli{"tarnwickd: the Tarnwick service counterpart (API, relays, probes)"};
    Options options;
    cli.add_option("--data", options.dataDir, "Data folder (database, CA, demo account)")->required();
    cli.add_option("--listen", options.listen, "API address HOST:PORT; repeat for backup endpoints")
        ->capture_default_str();
    cli.add_flag("--demo", options.demo, "Create the demo account and print it in the ready line");
    cli.add_flag("--faults", options.faults, "Enable the fault-injection control endpoints");
    cli.add_option("--region", options.region, "Region answered by /api/v1/client-region")
        ->check(CLI::IsMember({"eu", "ru"}))
        ->capture_default_str();
    cli.add_option("--country", options.country, "Country code answered by /api/v1/client-region")->capture_default_str();
    cli.add_option("--password-iterations", options.passwordIterations, "PBKDF2 iterations for new password hashes")
        ->check(CLI::Range(1000, 10000000))
        ->capture_default_str();
    cli.add_option("--relay", options.relays, "Relay HOST[:TUNNEL_PORT[:PING_PORT]]; repeat for more relays")
        ->capture_default_str();
    cli.add_option("--public-bind", options.publicBind, "Address of the relays' public ports (default: each relay's host)");
    cli.add_option("--relay-heartbeat-ms", options.relayHeartbeatMs, "Interval of relay heartbeats")
        ->check(CLI::Range(10, 600000))
        ->capture_default_str();
    cli.add_option("--tunnel-write-timeout-ms", options.tunnelWriteTimeoutMs,
                   "Time one write on a tunnel may take before the tunnel is ended")
        ->check(CLI::Range(10, 600000))
        ->capture_default_str();
    cli.add_option("--visitor-queue-bytes", options.visitorQueueBytes,
                   "Bytes that may wait for one visitor of a public port before it is closed")
        ->check(CLI::Range(std::size_t{65536}, std::size_t{1} << 30))
        ->capture_default_str();
    cli.add_option("--visitor-stall-ms", options.visitorStallMs,
                   "Time a visitor may take nothing while bytes wait for it before it is closed")
        ->check(CLI::Range(10, 600000))
        ->capture_default_str();
    cli.add_flag("--auto-browser-sign-in", options.autoBrowserSignIn,
                 "Browser sign-in without a password: the sign-in page sends a code for the hinted account at once "
                 "(for tests and demos only)");
    cli.add_option("--google-email", options.googleEmail,
                   "Account the automatic browser sign-in signs in when none is hinted")
        ->capture_default_str();
    cli.add_option("--max-body-bytes", options.maxBodyBytes,
                   "Largest request body the API reads (sign-in and registration take at most 8192)")
        ->check(CLI::Range(std::size_t{1024}, std::size_t{64} << 20))
        ->capture_default_str();
    cli.add_option("--sign-in-failures-per-account", options.signIn.failuresPerAccount,
                   "Failed sign-ins for one account within the lock time that lock it")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    cli.add_option("--sign-in-failures-per-address", options.signIn.failuresPerAddress,
                   "Failed sign-ins from one address (an IPv6 /64) within the lock time that lock it")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    cli.add_option_function<int>(
           "--sign-in-lock-seconds", [&options](int seconds) { options.signIn.lockTime = std::chrono::seconds(seconds); },
           "How long a lock lasts, and the time in which failures count towards one (default 900)")
        ->check(CLI::Range(1, 7 * 24 * 3600));
    cli.add_option("--tunnel-auth-timeout-ms", options.tunnelAuthTimeoutMs,
                   "Time a new tunnel connection has for its TLS handshake and its token line")
        ->check(CLI::Range(100, 600000))
        ->capture_default_str();
    cli.add_option("--tunnel-preauth-per-address", options.preAuthPerAddress,
                   "Tunnel connections one address (an IPv6 /64) may have open before they sign in")
        ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
        ->capture_default_str();
    cli.add_option("--tunnel-idle-ms", options.tunnelIdleMs,
                   "A tunnel from which nothing came for this long is ended (clients send heartbeats); 0: never")
        ->check(CLI::Range(0, 3600000))
        ->capture_default_str();
    cli.add_option("--probe-timeout-ms", options.probeTimeoutMs, "Time each step of a port probe may take")
        ->check(CLI::Range(100, 60000))
        ->capture_default_str();
    cli.add_option("--probe-threads", options.probeThreads, "Threads that run port probes, for all users together")
        ->check(CLI::Range(std::size_t{1}, std::size_t{256}))
        ->capture_default_str();
    cli.add_option("--probes-per-user", options.probesPerUser,
                   "Port probes one user may have running at once (more are answered 429)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{100}))
        ->capture_default_str();
    cli.add_option("--promo", options.promoCodes, "Promo code CODE=PLAN_SLUG:DAYS[:MAX_USES]; repeat for more");
    // Returns from main at once on a parse error or --help.
    CLI11_PARSE(cli, argc, argv);
    try {
        return run(options);
    } catch (const std::exception& e) {
        logf("[TARNWICKD] Fatal: {}", e.what());
        return 1;
    }
}
