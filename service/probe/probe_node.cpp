/*
 * Carries out one node's probe with blocking POSIX socket calls bounded by poll time-outs.
 * probePort parses the host as an IPv4 literal and picks UDP or TCP from probeProtocol. probeTcp
 * connects without blocking and, for minecraft-java, hands the open socket to minecraftStatus,
 * which sends the handshake and status request, reads the reply through readPacket and then times
 * a ping. Every step writes into one ProbeOutcome, so a later failure keeps what earlier steps
 * measured.
 */
#include "probe/probe_node.h"

#include "probe/minecraft_status_reply.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace tarnwickd {

namespace {

using Clock = std::chrono::steady_clock;

long long elapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Owns the descriptor and closes it on every return path. A failed socket() gives -1, which it
// does not close.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// True only when poll reports the socket ready; a time-out or a poll error gives false. An
// interrupted poll is retried with the whole time-out again.
bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

std::optional<sockaddr_in> address(const std::string& host, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    // Only a dotted IPv4 literal is accepted; host names are not resolved.
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return std::nullopt;
    return a;
}

// Writes the VarInt that readVarInt reads, so 300 becomes 0xAC 0x02. A negative value is taken as
// its 32-bit pattern and so takes five bytes.
void putVarInt(std::string& out, int value) {
    auto v = static_cast<std::uint32_t>(value);
    do {
        std::uint8_t byte = v & 0x7f;
        v >>= 7;
        if (v) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (v);
}

std::string packet(const std::string& body) {
    std::string out;
    putVarInt(out, static_cast<int>(body.size()));
    return out + body;
}

// Reads one length-prefixed packet; nothing on a time-out, a close or a malformed length.
std::optional<std::string> readPacket(int fd, std::chrono::milliseconds timeout) {
    std::string buffer;
    auto deadline = Clock::now() + timeout;
    auto readMore = [&]() {
        // One deadline covers the whole packet, so a server that sends one byte at a time cannot
        // stretch the wait beyond the time-out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !waitFor(fd, POLLIN, left)) return false;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    };
    while (true) {
        // The prefix is parsed again from the start of the buffer after every read. Only the
        // packet body is returned, and any bytes after it are dropped.
        auto prefix = readPacketPrefix(buffer);
        if (prefix.state == PacketPrefix::State::Malformed) return std::nullopt;
        if (prefix.state == PacketPrefix::State::Complete && buffer.size() >= prefix.header + prefix.length) {
            return buffer.substr(prefix.header, prefix.length);
        }
        if (!readMore()) return std::nullopt;
    }
}

// The server-list status and ping of a Minecraft Java server on a connected socket.
void minecraftStatus(int fd, const std::string& host, int port, std::chrono::milliseconds timeout, ProbeOutcome& out) {
    std::string handshake;
    // The handshake body is packet id 0, the VarInt 763, the host as a VarInt length and its
    // bytes, the port as two big-endian bytes, and the VarInt 1. An empty packet with id 0 follows
    // as the status request, and both go out in one write.
    handshake += '\x00';
    putVarInt(handshake, 763);
    putVarInt(handshake, static_cast<int>(host.size()));
    handshake += host;
    handshake += static_cast<char>((port >> 8) & 0xff);
    handshake += static_cast<char>(port & 0xff);
    putVarInt(handshake, 1);
    std::string request = packet(handshake) + packet(std::string(1, '\x00'));
    out.stage = "handshake";
    auto sent = Clock::now();
    // If the write or the read fails, the outcome keeps stage handshake with no error code, and it
    // stays reachable from the connect.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return;
    auto status = readPacket(fd, timeout);
    if (!status) return;
    auto text = statusJsonText(*status);
    if (!text) {
        out.errorCode = "BAD_RESPONSE";
        out.error = "the answer is not a status reply";
        return;
    }
    out.responseMs = elapsedMs(sent);
    out.stage = "response";
    if (auto service = statusService(*text); !service.is_null()) out.service = std::move(service);
    // Packet id 1 with an 8-byte payload. Any packet that comes back within the time-out counts,
    // and its content is not checked.
    std::string ping(1, '\x01');
    ping.append(8, '\x07');
    auto pinged = Clock::now();
    std::string framed = packet(ping);
    if (::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(framed.size()) &&
        readPacket(fd, timeout)) {
        out.gamePingMs = elapsedMs(pinged);
    }
}

ProbeOutcome probeTcp(const sockaddr_in& target, const std::string& host, int port, const std::string& probeType,
                      std::chrono::milliseconds timeout) {
    ProbeOutcome out;
    out.stage = "connect";
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    auto start = Clock::now();
    // The socket is non-blocking, so connect normally returns EINPROGRESS. Writability after poll
    // marks the end of the attempt, and SO_ERROR tells whether it succeeded.
    int rc = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (rc != 0 && errno != EINPROGRESS) {
        out.errorCode = "CONNECT_FAILED";
        out.error = std::strerror(errno);
        return out;
    }
    if (rc != 0) {
        if (!waitFor(socket.get(), POLLOUT, timeout)) {
            out.errorCode = "TIMEOUT";
            out.error = "connect timed out";
            return out;
        }
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            out.errorCode = "CONNECT_FAILED";
            out.error = std::strerror(error);
            return out;
        }
    }
    // Measured from before connect, so it includes the wait in poll. reachable is set here, before
    // any game-level step runs.
    out.connectMs = elapsedMs(start);
    out.reachable = true;
    if (probeType == "minecraft-java") minecraftStatus(socket.get(), host, port, timeout, out);
    return out;
}

ProbeOutcome probeUdp(const sockaddr_in& target, std::chrono::milliseconds timeout) {
    ProbeOutcome out;
    out.stage = "response";
    Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Source-engine games answer the A2S_INFO query on their query port; the game ports of the others answer a
    // datagram they do not understand too, and any answer shows that the way in is open.
    static const std::string datagram("\xFF\xFF\xFF\xFFTSource Engine Query\0", 25);
    auto start = Clock::now();
    if (::sendto(socket.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target) < 0) {
        out.errorCode = "CONNECT_FAILED";
        out.error = std::strerror(errno);
        return out;
    }
    if (!waitFor(socket.get(), POLLIN, timeout)) {
        out.errorCode = "NO_RESPONSE";
        out.error = "no answer to the query";
        return out;
    }
    char reply[2048];
    // The socket is not connected, so a datagram from any sender is taken as the answer.
    ssize_t n = ::recv(socket.get(), reply, sizeof reply, 0);
    if (n <= 0) {
        out.errorCode = "NO_RESPONSE";
        out.error = n < 0 ? std::strerror(errno) : "empty answer";
        return out;
    }
    out.responseMs = elapsedMs(start);
    out.reachable = true;
    return out;
}

}  // namespace

std::string probeProtocol(const std::string& probeType) {
    static const std::set<std::string> tcp = {"minecraft-java", "terraria", "generic-tcp"};
    static const std::set<std::string> udp = {"cs16-a2s", "cs2-a2s", "rust-a2s", "valheim-a2s", "rust-game", "valheim-game"};
    if (tcp.count(probeType)) return "tcp";
    if (udp.count(probeType)) return "udp";
    return "";
}

ProbeOutcome probePort(const std::string& host, int port, const std::string& probeType, std::chrono::milliseconds timeout) {
    auto target = address(host, port);
    if (!target) {
        ProbeOutcome out;
        out.stage = "connect";
        out.errorCode = "CONNECT_FAILED";
        out.error = "not an IPv4 address: " + host;
        return out;
    }
    // Any type not listed as UDP, including an unknown one, is probed over TCP and gets only a
    // connect.
    return probeProtocol(probeType) == "udp" ? probeUdp(*target, timeout)
                                             : probeTcp(*target, host, port, probeType, timeout);
}

}  // namespace tarnwickd
