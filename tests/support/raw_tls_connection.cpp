/*
 * Opens a plain TCP connection, optionally from a chosen local address, and runs an OpenSSL client
 * handshake on it without checking the certificate, leaving the test to write raw bytes
 * afterwards. Any failure leaves established() false instead of throwing.
 */
#include "support/raw_tls_connection.h"

#include "support/loopback_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace tarnwick::testing {

namespace {

int connectFrom(const std::string& source, const std::string& host, int port) {
    if (source.empty()) return connectTcp(host, port);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    ::inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    // Binding to the source address with port 0 lets the kernel pick the port while the relay sees
    // that address.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

RawTlsConnection::RawTlsConnection(const std::string& host, int port, const std::string& source)
    : fd_(connectFrom(source, host, port)),
      context_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free),
      ssl_(nullptr, SSL_free) {
    // OpenSSL writes with write(2): on a connection the relay refused, that raises SIGPIPE instead of failing.
    std::signal(SIGPIPE, SIG_IGN);
    // Each early return leaves established_ false, so write refuses to send.
    if (fd_ < 0 || !context_) return;
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_NONE, nullptr);
    ssl_.reset(SSL_new(context_.get()));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1) return;
    established_ = SSL_connect(ssl_.get()) == 1;
}

RawTlsConnection::~RawTlsConnection() {
    // The SSL object is freed before the socket it uses is closed.
    ssl_.reset();
    if (fd_ >= 0) ::close(fd_);
}

bool RawTlsConnection::write(const std::string& bytes) {
    // Only a write that sends every byte counts as success.
    return established_ && SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

}  // namespace tarnwick::testing
