#include "tunnel/tunnel.h"

#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "tunnel/outbox.h"
#include "tunnel/relay_tls.h"
#include "tunnel/wire_format.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <netinet/tcp.h>

#include <atomic>
#include <cstring>
#include <set>

namespace tarnwick {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

std::string formatDuration(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) return fmt::format("{}s", duration.count() / 1000);
    return fmt::format("{}ms", duration.count());
}

namespace {

constexpr std::size_t kMaxQueuedDatagrams = 256;
constexpr std::size_t kInputBufferSize = 2 * 65536;
// Datagrams read from one flow before the others get a turn.
constexpr int kDatagramsPerTurn = 64;
// Buffers larger than this are given back once they are drained.
constexpr std::size_t kKeptBufferBytes = 64 * 1024;

// Unsent bytes the kernel may hold for the tunnel connection.
constexpr int kSendLowWater = 64 * 1024;

std::atomic<std::uint64_t> nextTunnelId{1};

// One public connection or UDP flow of the relay, carried to a local target. An idle one holds no buffer: reads
// go straight into the tunnel's outgoing frames, and writes to the local socket queue only what it cannot take.
struct LocalConnection {
    std::uint32_t id = 0;
    bool isUdp = false;
    bool connecting = true;
    bool writing = false;
    bool closed = false;
    std::string target;
    std::optional<tcp::socket> tcpSocket;
    std::optional<udp::socket> udpSocket;
    wire::ByteBuffer toLocal;       // TCP bytes waiting for the local receiver
    std::size_t writerBytes = 0;    // TCP bytes the local writer holds
    std::vector<Bytes> datagrams;   // UDP datagrams waiting for the socket
    wire::Outbox::Lane lane;        // its place in the tunnel's outgoing lines

    std::size_t queuedBytes() const { return toLocal.size() + writerBytes; }
    bool hasQueued() const { return isUdp ? !datagrams.empty() : !toLocal.empty(); }

    void shutdownSockets() {
        boost::system::error_code ignored;
        if (tcpSocket) tcpSocket->close(ignored);
        if (udpSocket) udpSocket->close(ignored);
    }
};

void setKeepAlive(tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    int idle = 15, interval = 5, count = 3;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    socket.set_option(tcp::no_delay(true), ignored);
    // Frames the kernel holds unsent wait in one line for every connection; keeping that line short keeps a game
    // packet from queueing behind megabytes of a bulk transfer. It does not limit what is in flight.
    int lowWater = kSendLowWater;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater);
}

}  // namespace

struct Tunnel::Impl : std::enable_shared_from_this<Impl> {
    Impl(asio::io_context& io, std::shared_ptr<ssl::context> context, RelayTrust relayTrust, TunnelTiming tunnelTiming)
        : id(nextTunnelId++),
          strand(asio::make_strand(io)),
          tls(std::move(context)),
          stream(strand, *tls),
          trust(std::move(relayTrust)),
          timing(tunnelTiming),
          in(kInputBufferSize),
          outbox(timing.tunnelQueueLimit),
          roomTimer(strand, Clock::time_point::max()),
          heartbeatTimer(strand) {}

    const std::uint64_t id;
    asio::strand<asio::io_context::executor_type> strand;
    std::shared_ptr<ssl::context> tls;
    ssl::stream<tcp::socket> stream;
    RelayTrust trust;
    TunnelTiming timing;

    // Bytes read from the relay and not parsed yet: [inStart, inEnd).
    Bytes in;
    std::size_t inStart = 0;
    std::size_t inEnd = 0;

    // Frames are built in the outbox; the writer takes a whole line at a time, so the frames that gathered while
    // the last write ran leave together. A bulk line leaves in pieces, with express frames between them.
    wire::Outbox outbox;
    wire::ByteBuffer sending;
    wire::ByteBuffer expressSending;
    std::vector<std::size_t> sendingCuts;  // where the pieces of `sending` end
    bool writing = false;
    asio::steady_timer roomTimer;  // never expires; cancelling it wakes readers waiting for tunnel room
    bool readersWaiting = false;

    std::vector<ForwardConfig> configs;
    std::set<std::string> expectedAcks;
    std::set<std::string> receivedAcks;
    std::promise<Status> result;
    bool resultDelivered = false;

    Clock::time_point lastRelayHeartbeat;
    bool heartbeatNegotiated = false;
    asio::steady_timer heartbeatTimer;

    std::map<std::uint32_t, std::shared_ptr<LocalConnection>> connections;

    bool started = false;
    bool ended = false;
    bool silent = false;
    EndedHandler onEnded;

    // --- text phase ------------------------------------------------------------------------------------------

    awaitable<Status> connect(std::string host, int port, std::string token, std::map<std::string, std::string> info) {
        auto self = shared_from_this();
        logf("[PROXY] Starting connection to {}:{}", host, port);
        logf("[PROXY] Token length: {}", token.size());
        logf("[PROXY] Connecting to: {}:{}", host, port);

        asio::steady_timer deadline(strand);
        deadline.expires_after(timing.dialTimeout);
        auto failConnection = [&](const std::string& detail) -> Status {
            logf("[PROXY] TLS connection failed: {}", detail);
            boost::system::error_code ignored;
            stream.lowest_layer().close(ignored);
            return errorf("connection failed: {}", detail);
        };

        tcp::resolver resolver(strand);
        auto resolved = co_await (resolver.async_resolve(host, std::to_string(port), asio::as_tuple(use_awaitable)) ||
                                  deadline.async_wait(asio::as_tuple(use_awaitable)));
        if (resolved.index() == 1) co_return failConnection("dial timed out after " + formatDuration(timing.dialTimeout));
        auto [resolveError, endpoints] = std::get<0>(resolved);
        if (resolveError) co_return failConnection("resolve " + host + ": " + resolveError.message());

        auto connected = co_await (asio::async_connect(stream.lowest_layer(), endpoints, asio::as_tuple(use_awaitable)) ||
                                   deadline.async_wait(asio::as_tuple(use_awaitable)));
        if (connected.index() == 1) co_return failConnection("dial timed out after " + formatDuration(timing.dialTimeout));
        if (auto [ec, endpoint] = std::get<0>(connected); ec) co_return failConnection("dial: " + ec.message());
        setKeepAlive(stream.next_layer());

        if (auto prepared = prepareRelayStream(stream, host, trust); !prepared) co_return failConnection(prepared.errorText());
        auto handshake = co_await (stream.async_handshake(ssl::stream_base::client, asio::as_tuple(use_awaitable)) ||
                                   deadline.async_wait(asio::as_tuple(use_awaitable)));
        if (handshake.index() == 1) co_return failConnection("TLS handshake timed out");
        if (auto [ec] = std::get<0>(handshake); ec) co_return failConnection("TLS handshake: " + ec.message());
        logf("[PROXY] TLS connection established");

        deadline.expires_after(timing.handshakeTimeout);
        auto closeWith = [&](Error error) -> Status {
            boost::system::error_code ignored;
            stream.lowest_layer().close(ignored);
            return error;
        };

        logf("[PROXY] Sending token: {} bytes", token.size() + 1);
        if (auto sent = co_await writeDirect(token + "\n", deadline); !sent) {
            logf("[PROXY] Failed to send token: {}", sent.errorText());
            co_return closeWith(wrapError("failed to send token", sent.error()));
        }

        logf("[PROXY] Token sent, waiting for response...");
        auto answer = co_await readAnswer(deadline);
        if (!answer) {
            logf("[PROXY] Failed to read auth response: {}", answer.errorText());
            co_return closeWith(wrapError("failed to read auth response", answer.error()));
        }
        logf("[PROXY] Received response: {} (length: {})", text::quote(*answer), answer->size());
        std::string trimmed = text::trim(*answer);
        if (trimmed != "OK" && trimmed != "OK_FALLBACK") {
            logf("[PROXY] Authentication failed! Expected 'OK\\n' or 'OK_FALLBACK\\n', got: {}", text::quote(*answer));
            std::string shown = *answer;
            while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
            co_return closeWith(errorf("authentication failed: {}", shown));
        }
        logf("[PROXY] Authentication successful!");

        Json object = Json::object();
        for (const auto& [key, value] : info) object[key] = value;
        object["protocol_version"] = wire::kProtocolVersion;
        object["capabilities"] = wire::kCapabilities;
        std::string line = object.dump() + "\n";
        logf("[PROXY] Sending client info: {} bytes", line.size());
        logf("[PROXY] Client info: {}", object.dump());
        if (auto sent = co_await writeDirect(line, deadline); !sent) {
            logf("[PROXY] Failed to send client info: {}", sent.errorText());
            co_return closeWith(wrapError("failed to send client info", sent.error()));
        }
        logf("[PROXY] Client info sent successfully");
        co_return Status{};
    }

    awaitable<Status> writeDirect(std::string bytes, asio::steady_timer& deadline) {
        auto result = co_await (asio::async_write(stream, asio::buffer(bytes), asio::as_tuple(use_awaitable)) ||
                                deadline.async_wait(asio::as_tuple(use_awaitable)));
        if (result.index() == 1) co_return makeError("i/o timeout");
        if (auto [ec, n] = std::get<0>(result); ec) co_return makeError(ec.message());
        co_return Status{};
    }

    // The answer up to its line feed (at most 1024 bytes); what follows stays in the input buffer for the frames.
    awaitable<Result<std::string>> readAnswer(asio::steady_timer& deadline) {
        while (true) {
            auto* begin = in.data() + inStart;
            auto* newline = static_cast<std::uint8_t*>(std::memchr(begin, '\n', inEnd - inStart));
            if (newline || inEnd - inStart >= wire::kMaxAuthAnswer) {
                std::size_t length = newline ? static_cast<std::size_t>(newline - begin) + 1 : inEnd - inStart;
                std::string answer(reinterpret_cast<char*>(begin), length);
                inStart += length;
                co_return answer;
            }
            auto result = co_await (stream.async_read_some(asio::buffer(in.data() + inEnd, in.size() - inEnd),
                                                           asio::as_tuple(use_awaitable)) ||
                                    deadline.async_wait(asio::as_tuple(use_awaitable)));
            if (result.index() == 1) co_return makeError("i/o timeout");
            auto [ec, n] = std::get<0>(result);
            if (ec) {
                if (inEnd > inStart) continue;  // an answer without a line feed, then the relay closed
                co_return makeError(ec.message());
            }
            inEnd += n;
        }
    }

    // --- running ---------------------------------------------------------------------------------------------

    void begin(std::vector<ForwardConfig> forwards) {
        started = true;
        configs = std::move(forwards);
        for (const auto& config : configs) expectedAcks.insert(text::toLower(config.Protocol) + ":" + std::to_string(config.ServerPort));
        std::string line = portConfigLine(configs) + "\n";
        // The writer takes this line at once; the first heartbeat, which could overtake it, comes an interval later.
        outbox.appendRaw(line.data(), line.size());
        kickWriter();
        logf("[PROXY] Port config sent: {}", portConfigLine(configs));
        lastRelayHeartbeat = Clock::now();
        asio::co_spawn(strand, frameLoop(shared_from_this()), asio::detached);
        asio::co_spawn(strand, heartbeatLoop(shared_from_this()), asio::detached);
        logf("[PROXY] Started proxy message handling");
    }

    void deliver(Status status) {
        if (resultDelivered) return;
        resultDelivered = true;
        result.set_value(std::move(status));
    }

    void end(Error error) {
        if (ended) return;
        ended = true;
        deliver(error);
        for (auto& [connId, conn] : connections) {
            conn->closed = true;
            conn->shutdownSockets();
        }
        connections.clear();
        heartbeatTimer.cancel();
        roomTimer.cancel();
        boost::system::error_code ignored;
        stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
        stream.lowest_layer().close(ignored);
        if (started) logf("[PROXY] Message handling stopped: {}", error.message);
        if (started && !silent && onEnded) {
            auto handler = std::move(onEnded);
            handler(id, std::move(error));
        }
    }

    // --- tunnel writes ---------------------------------------------------------------------------------------

    // Starts the writer when frames wait and none runs; frames added meanwhile go with its next write.
    void kickWriter() {
        if (ended || writing || outbox.empty()) return;
        writing = true;
        asio::co_spawn(strand, tunnelWriter(shared_from_this()), asio::detached);
    }

    void sendHeartbeat() {
        if (ended) return;
        outbox.appendTunnelControl(wire::kClientHeartbeat);
        kickWriter();
    }

    void sendClose(wire::Outbox::Lane& lane, std::uint32_t connId) {
        if (ended) return;
        outbox.appendControl(lane, wire::kClose, connId);
        kickWriter();
    }

    // Writes one piece within the write timeout; false when that ended the tunnel.
    awaitable<bool> writePiece(asio::steady_timer& timer, const std::uint8_t* data, std::size_t size) {
        timer.expires_after(timing.writeTimeout);
        auto result = co_await (asio::async_write(stream, asio::buffer(data, size), asio::as_tuple(use_awaitable)) ||
                                timer.async_wait(asio::as_tuple(use_awaitable)));
        if (ended) co_return false;
        if (result.index() == 1) {
            end(errorf("tunnel write timed out after {}", formatDuration(timing.writeTimeout)));
            co_return false;
        }
        if (auto [ec, n] = std::get<0>(result); ec) {
            end(errorf("tunnel write failed: {}", ec.message()));
            co_return false;
        }
        co_return true;
    }

    // Express frames first, then the bulk line in pieces with the express frames that arrive meanwhile between them.
    static awaitable<void> tunnelWriter(std::shared_ptr<Impl> self) {
        asio::steady_timer timer(self->strand);
        bool alive = true;
        while (alive && !self->outbox.empty() && !self->ended) {
            if (self->outbox.hasExpress()) {
                self->outbox.takeExpress(self->expressSending);
                alive = co_await self->writePiece(timer, self->expressSending.data(), self->expressSending.size());
                self->expressSending.clear();
                continue;
            }
            self->outbox.takeBulk(self->sending, self->sendingCuts);
            self->wakeReaders();
            std::size_t offset = 0;
            for (std::size_t cut : self->sendingCuts) {
                if (!alive || cut == offset) continue;
                alive = co_await self->writePiece(timer, self->sending.data() + offset, cut - offset);
                self->outbox.bulkWritten(cut - offset);
                offset = cut;
                if (alive && offset < self->sending.size() && self->outbox.hasExpress()) {
                    self->outbox.takeExpress(self->expressSending);
                    alive = co_await self->writePiece(timer, self->expressSending.data(), self->expressSending.size());
                    self->expressSending.clear();
                }
            }
            self->sending.clear();
        }
        if (self->sending.capacity() > kKeptBufferBytes) self->sending.release();
        if (self->expressSending.capacity() > kKeptBufferBytes) self->expressSending.release();
        self->outbox.releaseIdle(kKeptBufferBytes);
        self->writing = false;
    }

    // --- frames from the relay -------------------------------------------------------------------------------

    static awaitable<void> frameLoop(std::shared_ptr<Impl> self) {
        logf("[PROXY] Waiting for proxy messages...");
        while (!self->ended) {
            while (!self->ended) {
                auto parsed = self->parseFrame();
                if (!parsed) {
                    self->end(parsed.error());
                    co_return;
                }
                if (!*parsed) break;  // need more bytes
            }
            if (self->ended) co_return;
            if (self->inStart == self->inEnd) {
                self->inStart = self->inEnd = 0;
            } else if (self->in.size() - self->inEnd < 65536) {
                std::memmove(self->in.data(), self->in.data() + self->inStart, self->inEnd - self->inStart);
                self->inEnd -= self->inStart;
                self->inStart = 0;
            }
            auto [ec, n] = co_await self->stream.async_read_some(
                asio::buffer(self->in.data() + self->inEnd, self->in.size() - self->inEnd), asio::as_tuple(use_awaitable));
            if (ec) {
                if (!self->ended) logf("[PROXY] Read error (msg type): {}", ec.message());
                self->end(ec == asio::error::eof || ec == ssl::error::stream_truncated ? makeError("EOF")
                                                                                        : makeError(ec.message()));
                co_return;
            }
            self->inEnd += n;
        }
    }

    // One complete frame from the input buffer: true when one was handled, false when more bytes are needed, or
    // the protocol error that ends the tunnel.
    Result<bool> parseFrame() {
        const std::uint8_t* p = in.data() + inStart;
        std::size_t available = inEnd - inStart;
        if (available < wire::kHeaderSize) return false;
        std::uint8_t type = p[0];
        std::uint32_t connId = wire::getU32(p + 1);
        std::size_t needed = wire::kHeaderSize;
        switch (type) {
            case wire::kForward:
                if (available < needed + 5) return false;
                needed += 5 + p[9];
                break;
            case wire::kData: {
                if (available < needed + 2) return false;
                std::size_t length = wire::getU16(p + 5);
                if (length > wire::kMaxRelayPayload) {
                    return errorf("relay data frame of {} bytes exceeds the receive buffer", length);
                }
                needed += 2 + length;
                break;
            }
            case wire::kError:
                if (available < needed + 1) return false;
                needed += 1 + p[5];
                break;
            case wire::kAck:
                if (available < needed + 1) return false;
                needed += 1 + p[5] + 4;
                break;
            default:
                break;
        }
        if (available < needed) return false;
        inStart += needed;

        // Data frames are the traffic itself; a log line each would cost more than carrying them.
        if (type != wire::kData) {
            logf("[PROXY] Received message type: {}", type);
            logf("[PROXY] Connection ID: {}", connId);
        }
        switch (type) {
            case wire::kForward: {
                std::uint32_t port = wire::getU32(p + 5);
                std::string host(reinterpret_cast<const char*>(p + 10), p[9]);
                handleForward(connId, host, port);
                break;
            }
            case wire::kData:
                handleData(connId, p + wire::kDataHeaderSize, wire::getU16(p + 5));
                break;
            case wire::kClose:
                handleClose(connId);
                break;
            case wire::kError: {
                std::string message(reinterpret_cast<const char*>(p + 6), p[5]);
                if (connId != 0) {
                    if (!message.empty()) logf("[PROXY] Server error for connection {}: {}", connId, message);
                    break;
                }
                if (!message.empty()) logf("[PROXY] Configuration error: {}", message);
                return errorf("proxy configuration error: {}", message);
            }
            case wire::kAck: {
                std::string protocol(reinterpret_cast<const char*>(p + 6), p[5]);
                std::uint32_t port = wire::getU32(p + 6 + p[5]);
                logf("[PROXY] Successfully set up {} listener on port {}", protocol, port);
                std::string key = text::toLower(protocol) + ":" + std::to_string(port);
                if (expectedAcks.count(key)) receivedAcks.insert(key);
                if (receivedAcks.size() == expectedAcks.size()) deliver(Status{});
                break;
            }
            case wire::kRelayHeartbeat:
                if (connId != 0) return errorf("invalid heartbeat connection ID {}", connId);
                lastRelayHeartbeat = Clock::now();
                if (!heartbeatNegotiated) {
                    heartbeatNegotiated = true;
                    logf("[PROXY] Tunnel heartbeat negotiated");
                }
                break;
            default:
                logf("[PROXY] Unknown message type: {}", type);
        }
        return true;
    }

    static awaitable<void> heartbeatLoop(std::shared_ptr<Impl> self) {
        while (!self->ended) {
            self->heartbeatTimer.expires_after(self->timing.heartbeatInterval);
            co_await self->heartbeatTimer.async_wait(asio::as_tuple(use_awaitable));
            if (self->ended) co_return;
            if (self->heartbeatNegotiated && Clock::now() - self->lastRelayHeartbeat >= self->timing.heartbeatTimeout) {
                self->end(errorf("tunnel heartbeat timeout after {}", formatDuration(self->timing.heartbeatTimeout)));
                co_return;
            }
            self->sendHeartbeat();
        }
    }

    // --- virtual connections ---------------------------------------------------------------------------------

    const ForwardConfig* forwardFor(const std::string& host, std::uint32_t port) const {
        for (const auto& config : configs) {
            if (config.ClientHost == host && static_cast<std::uint32_t>(config.ClientPort) == port) return &config;
        }
        return nullptr;
    }

    void handleForward(std::uint32_t connId, const std::string& host, std::uint32_t port) {
        std::string target = host + ":" + std::to_string(port);
        logf("[PROXY] Forward request for {}", target);
        const ForwardConfig* forward = forwardFor(host, port);
        if (!forward) {
            // Only targets the accepted configuration names are reachable through the tunnel.
            logf("[PROXY] Refusing forward [{}] to {}: no forward names that target", connId, target);
            wire::Outbox::Lane lane = outbox.newLane();
            sendClose(lane, connId);
            return;
        }
        if (auto existing = connections.find(connId); existing != connections.end()) closeLocal(existing->second, false);
        auto conn = std::make_shared<LocalConnection>();
        conn->id = connId;
        // The relay may reuse an id while frames of its former connection still wait in the bulk line.
        conn->lane = outbox.newLane();
        conn->isUdp = forward->Protocol == "udp";
        conn->target = target;
        connections[connId] = conn;
        if (conn->isUdp) {
            asio::co_spawn(strand, runUdp(shared_from_this(), conn, host, port), asio::detached);
        } else {
            asio::co_spawn(strand, runTcp(shared_from_this(), conn, host, port), asio::detached);
        }
    }

    bool owns(const std::shared_ptr<LocalConnection>& conn) const {
        auto it = connections.find(conn->id);
        return it != connections.end() && it->second == conn;
    }

    // Ends one virtual connection; only its own entry is removed, since the relay may reuse ids. Takes its own
    // reference: the caller's may be the map entry that this removes.
    void closeLocal(std::shared_ptr<LocalConnection> conn, bool tellRelay) {
        if (conn->closed) return;
        conn->closed = true;
        bool own = owns(conn);
        if (own) connections.erase(conn->id);
        conn->shutdownSockets();
        if (own && tellRelay) sendClose(conn->lane, conn->id);
    }

    void handleClose(std::uint32_t connId) {
        logf("[PROXY] Close request for connection {}", connId);
        auto it = connections.find(connId);
        if (it == connections.end()) return;
        auto conn = it->second;
        connections.erase(it);
        conn->closed = true;
        conn->shutdownSockets();
    }

    void handleData(std::uint32_t connId, const std::uint8_t* payload, std::size_t size) {
        if (size == 0) return;
        auto it = connections.find(connId);
        if (it == connections.end()) return;
        auto conn = it->second;  // a copy: closing it removes the map's entry
        if (conn->isUdp) {
            deliverDatagram(conn, payload, size);
            return;
        }
        // Most of the time the local socket takes everything at once and nothing is queued.
        if (!conn->connecting && !conn->writing) {
            boost::system::error_code ec;
            std::size_t written = conn->tcpSocket->write_some(asio::buffer(payload, size), ec);
            if (ec == asio::error::would_block) {
                written = 0;
            } else if (ec) {
                closeLocal(conn, true);
                return;
            }
            payload += written;
            size -= written;
            if (size == 0) return;
        }
        if (conn->queuedBytes() + size > timing.localQueueLimit) {
            logf("[PROXY] Local receiver [{}] is not keeping up, closing the connection", connId);
            closeLocal(conn, true);
            return;
        }
        conn->toLocal.append(payload, size);
        startLocalWriter(conn);
    }

    void deliverDatagram(const std::shared_ptr<LocalConnection>& conn, const std::uint8_t* payload, std::size_t size) {
        if (!conn->connecting && !conn->writing) {
            boost::system::error_code ec;
            conn->udpSocket->send(asio::buffer(payload, size), 0, ec);
            if (ec != asio::error::would_block) return;  // sent, or dropped like any datagram that cannot be delivered
        }
        if (conn->datagrams.size() >= kMaxQueuedDatagrams) return;  // datagrams may be dropped
        conn->datagrams.emplace_back(payload, payload + size);
        startLocalWriter(conn);
    }

    void startLocalWriter(const std::shared_ptr<LocalConnection>& conn) {
        if (conn->connecting || conn->writing || conn->closed || !conn->hasQueued()) return;
        conn->writing = true;
        asio::co_spawn(strand, localWriter(shared_from_this(), conn), asio::detached);
    }

    static awaitable<void> localWriter(std::shared_ptr<Impl> self, std::shared_ptr<LocalConnection> conn) {
        if (conn->isUdp) {
            while (!conn->closed && !conn->datagrams.empty()) {
                std::vector<Bytes> batch;
                batch.swap(conn->datagrams);
                for (const auto& datagram : batch) {
                    if (conn->closed) break;
                    // A datagram that cannot be delivered is dropped.
                    co_await conn->udpSocket->async_send(asio::buffer(datagram), asio::as_tuple(use_awaitable));
                }
            }
            conn->writing = false;
            co_return;
        }
        asio::steady_timer stall(self->strand);
        wire::ByteBuffer batch;
        while (!conn->closed && !conn->toLocal.empty()) {
            batch.swap(conn->toLocal);
            conn->toLocal.clear();
            conn->writerBytes = batch.size();
            // The receiver is stalled when it takes nothing for the whole stall time; any progress restarts it.
            std::size_t offset = 0;
            while (offset < batch.size() && !conn->closed) {
                stall.expires_after(self->timing.localStallTimeout);
                auto result = co_await (conn->tcpSocket->async_write_some(
                                            asio::buffer(batch.data() + offset, batch.size() - offset),
                                            asio::as_tuple(use_awaitable)) ||
                                        stall.async_wait(asio::as_tuple(use_awaitable)));
                if (result.index() == 1) {
                    logf("[PROXY] Local connection [{}] stalled for {}, closing it", conn->id,
                         formatDuration(self->timing.localStallTimeout));
                    self->closeLocal(conn, true);
                    break;
                }
                auto [ec, n] = std::get<0>(result);
                if (ec) {
                    self->closeLocal(conn, true);
                    break;
                }
                offset += n;
                conn->writerBytes = batch.size() - offset;
            }
            conn->writerBytes = 0;
            batch.clear();
        }
        conn->writing = false;
        if (conn->toLocal.empty()) conn->toLocal.release();
    }

    // Local readers go on while the outgoing frames have room.
    bool tunnelBusy() const { return outbox.full(); }

    void wakeReaders() {
        if (!readersWaiting) return;
        readersWaiting = false;
        roomTimer.cancel();
    }

    awaitable<void> waitForTunnelRoom() {
        while (tunnelBusy() && !ended) {
            readersWaiting = true;
            co_await roomTimer.async_wait(asio::as_tuple(use_awaitable));
        }
    }

    // Resolves and connects the local target; the error text, or empty on success. A frame of its own, so that
    // the resolver and timer are gone once the connection runs.
    static awaitable<std::string> connectLocal(std::shared_ptr<Impl> self, std::shared_ptr<LocalConnection> conn,
                                               std::string host, std::uint32_t port) {
        tcp::resolver resolver(self->strand);
        asio::steady_timer timer(self->strand);
        timer.expires_after(self->timing.localConnectTimeout);
        auto resolved = co_await (resolver.async_resolve(host, std::to_string(port), asio::as_tuple(use_awaitable)) ||
                                  timer.async_wait(asio::as_tuple(use_awaitable)));
        if (resolved.index() == 1) co_return "i/o timeout";
        auto [ec, endpoints] = std::get<0>(resolved);
        if (ec) co_return ec.message();
        auto connected = co_await (asio::async_connect(*conn->tcpSocket, endpoints, asio::as_tuple(use_awaitable)) ||
                                   timer.async_wait(asio::as_tuple(use_awaitable)));
        if (connected.index() == 1) co_return "i/o timeout";
        if (auto [cec, endpoint] = std::get<0>(connected); cec) co_return cec.message();
        co_return std::string();
    }

    static awaitable<void> runTcp(std::shared_ptr<Impl> self, std::shared_ptr<LocalConnection> conn, std::string host,
                                  std::uint32_t port) {
        conn->tcpSocket.emplace(self->strand);
        std::string failure = co_await connectLocal(self, conn, std::move(host), port);
        if (conn->closed) co_return;  // the relay closed the id or the tunnel ended meanwhile
        if (!failure.empty()) {
            logf("[PROXY] TCP failed to connect to {}: {}", conn->target, failure);
            self->closeLocal(conn, true);
            co_return;
        }
        boost::system::error_code ignored;
        conn->tcpSocket->set_option(tcp::no_delay(true), ignored);
        conn->tcpSocket->non_blocking(true, ignored);
        logf("[PROXY] New TCP connection [{}] to {}", conn->id, conn->target);
        conn->connecting = false;
        self->startLocalWriter(conn);

        // Reads go straight into a data frame of the outgoing buffer; the socket is only waited on when empty.
        while (!conn->closed) {
            if (self->tunnelBusy()) {
                co_await self->waitForTunnelRoom();
                continue;
            }
            boost::system::error_code ec;
            std::uint8_t* space = self->outbox.dataSpace(wire::kMaxTcpReadPerFrame);
            std::size_t n = conn->tcpSocket->read_some(asio::buffer(space, wire::kMaxTcpReadPerFrame), ec);
            if (ec == asio::error::would_block) {
                auto [waitError] = co_await conn->tcpSocket->async_wait(tcp::socket::wait_read, asio::as_tuple(use_awaitable));
                if (waitError) {
                    if (!conn->closed) logf("[PROXY] TCP read error [{}]: {}", conn->id, waitError.message());
                    break;
                }
                continue;
            }
            if (ec) {
                if (!conn->closed) logf("[PROXY] TCP read error [{}]: {}", conn->id, ec.message());
                break;
            }
            self->outbox.finishData(conn->lane, conn->id, n);
            self->kickWriter();
            // A full read means more is waiting: let the other connections have a turn first.
            if (n == wire::kMaxTcpReadPerFrame) co_await asio::post(self->strand, use_awaitable);
        }
        if (!self->ended) self->closeLocal(conn, true);
    }

    static awaitable<void> runUdp(std::shared_ptr<Impl> self, std::shared_ptr<LocalConnection> conn, std::string host,
                                  std::uint32_t port) {
        {
            udp::resolver resolver(self->strand);
            auto [rec, endpoints] = co_await resolver.async_resolve(udp::v4(), host, std::to_string(port),
                                                                    asio::as_tuple(use_awaitable));
            if (conn->closed) co_return;
            if (rec || endpoints.empty()) {
                logf("[PROXY] Failed to resolve UDP address {}: {}", conn->target, rec ? rec.message() : "no address");
                self->closeLocal(conn, true);
                co_return;
            }
            conn->udpSocket.emplace(self->strand);
            boost::system::error_code ec;
            conn->udpSocket->open(udp::v4(), ec);
            if (!ec) conn->udpSocket->connect(*endpoints.begin(), ec);
            if (!ec) conn->udpSocket->non_blocking(true, ec);
            if (ec) {
                logf("[PROXY] UDP failed to connect to {}: {}", conn->target, ec.message());
                self->closeLocal(conn, true);
                co_return;
            }
        }
        logf("[PROXY] New UDP connection [{}] to {}", conn->id, conn->target);
        conn->connecting = false;
        self->startLocalWriter(conn);

        int turn = 0;
        while (!conn->closed) {
            if (self->tunnelBusy()) {
                co_await self->waitForTunnelRoom();
                continue;
            }
            boost::system::error_code err;
            std::uint8_t* space = self->outbox.dataSpace(wire::kMaxUdpDatagram);
            std::size_t n = conn->udpSocket->receive(asio::buffer(space, wire::kMaxUdpDatagram), 0, err);
            if (err == asio::error::would_block) {
                turn = 0;
                auto [waitError] = co_await conn->udpSocket->async_wait(udp::socket::wait_read, asio::as_tuple(use_awaitable));
                if (waitError) {
                    if (!conn->closed) logf("[PROXY] UDP read error [{}]: {}", conn->id, waitError.message());
                    break;
                }
                continue;
            }
            if (err) {
                // A refused datagram (nothing listening yet) is not the end of the flow.
                if (err == asio::error::connection_refused && !conn->closed) continue;
                if (!conn->closed) logf("[PROXY] UDP read error [{}]: {}", conn->id, err.message());
                break;
            }
            self->outbox.finishData(conn->lane, conn->id, n);
            self->kickWriter();
            if (++turn == kDatagramsPerTurn) {
                turn = 0;
                co_await asio::post(self->strand, use_awaitable);
            }
        }
        if (!self->ended) self->closeLocal(conn, true);
    }
};

Tunnel::Tunnel(asio::io_context& io, std::shared_ptr<ssl::context> tls, RelayTrust trust, TunnelTiming timing)
    : impl_(std::make_shared<Impl>(io, std::move(tls), std::move(trust), timing)) {}

Tunnel::~Tunnel() { close(makeError("tunnel released"), true); }

std::uint64_t Tunnel::id() const { return impl_->id; }

std::future<Status> Tunnel::connect(std::string host, int port, std::string token,
                                    std::map<std::string, std::string> clientInfo) {
    auto impl = impl_;
    return asio::co_spawn(
        impl->strand,
        [impl, host = std::move(host), port, token = std::move(token),
         clientInfo = std::move(clientInfo)]() mutable -> awaitable<Status> {
            co_return co_await impl->connect(std::move(host), port, std::move(token), std::move(clientInfo));
        },
        asio::use_future);
}

std::future<Status> Tunnel::start(std::vector<ForwardConfig> configs, EndedHandler onEnded) {
    auto future = impl_->result.get_future();
    auto impl = impl_;
    asio::post(impl->strand, [impl, configs = std::move(configs), onEnded = std::move(onEnded)]() mutable {
        if (impl->ended) {
            impl->deliver(makeError("not connected to proxy"));
            return;
        }
        impl->onEnded = std::move(onEnded);
        impl->begin(std::move(configs));
    });
    return future;
}

void Tunnel::close(Error reason, bool silent) {
    auto impl = impl_;
    asio::post(impl->strand, [impl, reason = std::move(reason), silent]() mutable {
        if (silent) impl->silent = true;
        impl->end(std::move(reason));
    });
}

}  // namespace tarnwick
