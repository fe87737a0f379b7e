#pragma once
// A TLS connection to a relay's tunnel port that checks nothing and sends only what the test tells it to: the
// client that stops halfway, after its handshake or in the middle of its token line.

#include <memory>
#include <string>

struct ssl_ctx_st;
struct ssl_st;

namespace tarnwick::testing {

class RawTlsConnection {
public:
    // Connects (from `source` when given, an address of this machine) and completes the TLS handshake without
    // checking the certificate.
    RawTlsConnection(const std::string& host, int port, const std::string& source = "");
    ~RawTlsConnection();
    RawTlsConnection(const RawTlsConnection&) = delete;
    RawTlsConnection& operator=(const RawTlsConnection&) = delete;

    // False when the connection or the handshake failed.
    bool established() const { return established_; }
    bool write(const std::string& bytes);
    // The TCP socket underneath, for waiting on the peer's close.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::unique_ptr<ssl_ctx_st, void (*)(ssl_ctx_st*)> context_;
    std::unique_ptr<ssl_st, void (*)(ssl_st*)> ssl_;
    bool established_ = false;
};

}  // namespace tarnwick::testing
