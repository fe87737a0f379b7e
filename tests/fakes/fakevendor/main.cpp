// fakevendor: the download services a client of local Minecraft servers uses (PaperMC's Fill, Adoptium, Modrinth),
// played over HTTPS on loopback with its own certificate authority. Prints one JSON ready line, then serves until
// it is ended.

#include "adoptium_api.h"
#include "modrinth_api.h"
#include "paper_api.h"
#include "vendor_options.h"
#include "vendor_routes.h"

#include "http/https_server.h"
#include "log.h"
#include "tls_material.h"

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace fakevendor;

namespace {

// Filled by CLI11 in main; port 0 asks for any free port, and the empty paperVersions path means
// the option was not given.
struct CommandLine {
    fs::path dataDir;
    std::string host = "127.0.0.1";
    unsigned short port = 0;
    fs::path fakegame;
    std::size_t runtimePaddingMb = 0;
    std::vector<int> noJre;
    std::vector<std::string> corrupt;
    std::string runtimeEntry;
    fs::path paperVersions;
};

// Reads the whole file as bytes; failing to open it throws, which main turns into exit code 2.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An IPv6 literal holds ':' and must be bracketed in a URL: "::1" becomes "[::1]".
std::string urlHost(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

int run(const CommandLine& line) {
    fs::create_directories(line.dataDir);
    VendorOptions options;
    options.fakegame = readFile(line.fakegame);
    // MiB to bytes: 3 becomes 3 << 20 = 3145728.
    options.runtimePaddingBytes = line.runtimePaddingMb << 20;
    options.majorsWithoutJre.insert(line.noJre.begin(), line.noJre.end());
    options.corrupt.insert(line.corrupt.begin(), line.corrupt.end());
    options.runtimeEntry = line.runtimeEntry;
    // ordered_json keeps the file's key order, which is newest first.
    if (!line.paperVersions.empty()) options.paperVersions = nlohmann::ordered_json::parse(readFile(line.paperVersions));

    tarnwickd::CertificateAuthority ca = tarnwickd::ensureCertificateAuthority(line.dataDir);
    // The certificate always covers both loopback addresses. --host is added only when it parses
    // as an IP address other than those two; a host name is not added as an address.
    std::vector<std::string> addresses = {"127.0.0.1", "::1"};
    boost::system::error_code notAnAddress;
    boost::asio::ip::make_address(line.host, notAnAddress);
    if (!notAnAddress && line.host != "127.0.0.1" && line.host != "::1") addresses.push_back(line.host);
    tarnwickd::PemPair certificate = tarnwickd::issueServerCertificate(ca, {"localhost"}, addresses);
    boost::asio::ssl::context tls(boost::asio::ssl::context::tls_server);
    // SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are refused.
    tls.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                    boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                    boost::asio::ssl::context::no_tlsv1_1);
    tls.use_certificate_chain(boost::asio::buffer(certificate.certificate));
    tls.use_private_key(boost::asio::buffer(certificate.privateKey), boost::asio::ssl::context::pem);

    boost::asio::io_context io;
    boost::asio::thread_pool workers(2);
    tarnwickd::Router router;
    tarnwickd::HttpsServer server(io, tls, router, workers, nullptr, 64 * 1024);
    // listen returns the port actually bound, which differs from line.port when that is 0.
    unsigned short port = server.listen(line.host, line.port, 0);
    // Set before any request is served; the routes read it through their reference to options when
    // they build links.
    options.baseUrl = "https://" + urlHost(line.host) + ":" + std::to_string(port);

    // The accept loop runs only once the context does, so the routes can still be added here.
    VendorRoutes routes(router);
    addPaperApi(routes, options);
    addAdoptiumApi(routes, options);
    addModrinthApi(routes, options);
    // Called after all three APIs have added their routes.
    routes.finish();

    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    // Either signal stops the context, so both run() calls below return.
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    // The ready line comes after listen, so a reader can connect at once; std::endl flushes it.
    std::cout << nlohmann::json{{"fakevendor", "ready"},
                                {"url", options.baseUrl},
                                {"caFile", fs::absolute(ca.certificateFile).string()}}
                     .dump()
              << std::endl;
    tarnwickd::logf("[FAKEVENDOR] Serving on {}", options.baseUrl);
    {
        // Two threads run the context; the jthread is joined at the end of this block, after
        // io.stop().
        std::jthread second([&io] { io.run(); });
        io.run();
    }
    // Waits for work already handed to the two-thread pool.
    workers.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Ignoring SIGPIPE turns a write to a closed connection into an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App cli{"fakevendor: PaperMC, Adoptium and Modrinth stand-ins on loopback for tests"};
    CommandLine line;
    cli.add_option("--data", line.dataDir, "Folder for the certificate authority (ca.pem)")->required();
    cli.add_option("--host", line.host, "Address to listen on")->capture_default_str();
    cli.add_option("--port", line.port, "Port to listen on (0: any free one)")->capture_default_str();
    cli.add_option("--fakegame", line.fakegame, "The fakegame program, packed as the runtimes' bin/java")
        ->required()
        ->check(CLI::ExistingFile);
    // Limited to 0 through 4096 MiB.
    cli.add_option("--runtime-padding-mb", line.runtimePaddingMb,
                   "MiB of incompressible bytes in every runtime (lib/modules)")
        ->check(CLI::Range(std::size_t{0}, std::size_t{4096}));
    cli.add_option("--no-jre", line.noJre, "A Java feature version offered as a JDK only; repeat for more");
    cli.add_option("--corrupt", line.corrupt, "Publish a wrong digest for: paper, runtime or plugin; repeat for more")
        ->check(CLI::IsMember({"paper", "runtime", "plugin"}));
    cli.add_option("--runtime-entry", line.runtimeEntry,
                   "One more entry in every runtime archive, named as given (../escape.txt, /tmp/abs.txt)");
    cli.add_option("--paper-versions", line.paperVersions,
                   "JSON file of Paper version groups, newest first: {\"1.21\": [\"1.21.4\", ...], ...}")
        ->check(CLI::ExistingFile);
    // Returns from main on bad arguments or --help.
    CLI11_PARSE(cli, argc, argv);
    try {
        return run(line);
    } catch (const std::exception& e) {
        tarnwickd::logf("[FAKEVENDOR] Fatal: {}", e.what());
        // Any failure while setting up or serving exits with code 2.
        return 2;
    }
}
