/*
 * Sets up TLS for the relay link. makeRelayTlsContext allows only TLS 1.2 and later, trusts the
 * system store plus an optional CA file and requires peer verification. prepareRelayStream must
 * then run on each stream before its handshake: it sets the IP address or host name check, SNI for
 * host names, and, when a digest is pinned, a verify callback that alone decides the leaf.
 */
#include "tunnel/relay_tls.h"

#include "core/crypto/crypto.h"
#include "core/text.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tarnwick {

namespace ssl = boost::asio::ssl;

Result<std::shared_ptr<ssl::context>> makeRelayTlsContext(const RelayTrust& trust) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    boost::system::error_code ec;
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                         ec);
    context->set_default_verify_paths(ec);
    if (!trust.caFile.empty()) {
        context->load_verify_file(trust.caFile, ec);
        // Only a failing CA file is reported; errors from the option and default-path calls above
        // are not checked.
        if (ec) return errorf("load relay CA file {}: {}", trust.caFile, ec.message());
    }
    context->set_verify_mode(ssl::verify_peer);
    return context;
}

Status prepareRelayStream(ssl::stream<boost::asio::ip::tcp::socket>& stream, const std::string& host,
                          const RelayTrust& trust) {
    SSL* handle = stream.native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(handle);
    boost::system::error_code ec;
    // A host that parses as an IP address is checked against the certificate's address entries and
    // gets no SNI, since SNI carries only names.
    boost::asio::ip::make_address(host, ec);
    if (!ec) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return errorf("invalid relay address {}", host);
    } else {
        if (SSL_set_tlsext_host_name(handle, host.c_str()) != 1 || X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) != 1) {
            return errorf("invalid relay host {}", host);
        }
    }
    if (!trust.certificateSha256.empty()) {
        // A pinned digest replaces the chain check for the leaf; the address check above still applies through
        // the verify parameters of the leaf.
        std::string pin = text::toLower(trust.certificateSha256);
        stream.set_verify_callback([pin, host](bool preverified, ssl::verify_context& ctx) {
            X509_STORE_CTX* store = ctx.native_handle();
            // Certificates above the leaf pass unchecked here, so a pinned leaf needs no trusted
            // chain; only depth 0 decides.
            if (X509_STORE_CTX_get_error_depth(store) > 0) return true;
            X509* cert = X509_STORE_CTX_get_current_cert(store);
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            if (!cert || X509_digest(cert, EVP_sha256(), digest, &length) != 1) return false;
            // The digest, hex-encoded, is compared with the pin lower-cased above, so a pin given
            // in capitals can still match.
            bool pinned = crypto::hexEncode(std::string(reinterpret_cast<char*>(digest), length)) == pin;
            if (!pinned) return false;
            boost::system::error_code parseError;
            boost::asio::ip::make_address(host, parseError);
            // The name is checked again on the leaf itself, because this callback's answer takes
            // the place of the library's result for the leaf, name check included.
            int nameMatch = parseError ? X509_check_host(cert, host.c_str(), 0, 0, nullptr)
                                       : X509_check_ip_asc(cert, host.c_str(), 0);
            (void)preverified;
            return nameMatch == 1;
        });
    }
    return {};
}

}  // namespace tarnwick
