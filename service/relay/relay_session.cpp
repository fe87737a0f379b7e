#include "relay/relay_session.h"

#include "log.h"
#include "split.h"
#include "tunnel/outbox.h"
#include "tunnel/wire_format.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
#include <netinet/tcp.h>
#include <deque>
#include <future>
#include <map>
#include <optional>

namespace tarnwickd {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace wire = tarnwick::wire;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
constexpr auto kTextPhaseTimeout = std::chrono::seconds(30);
constexpr auto kUdpFlowIdle = std::chrono::seconds(120);
constexpr std::size_t kMaxLine = 16384;
// Frames waiting for the tunnel beyond which public readers pause: enough to keep the tunnel busy, small enough
// that a game packet queued behind bulk transfers waits well under a millisecond on a fast link.
constexpr std::size_t kTunnelRoom = 256 * 1024;
constexpr std::size_t kInputBufferSize = 2 * 65536;
constexpr int kDatagramsPerTurn = 64;
constexpr std::size_t kKeptBufferBytes = 64 * 1024;
constexpr int kSendLowWater = 64 * 1024;
constexpr int kPublicUdpReceiveBuffer = 4 << 20;

Bytes header(std::uint8_t type, std::uint32_t id, std::size_t extra = 0) {
    return wire::frame(static_cast<wire::FrameType>(type), id, extra);
}

using wire::dataFrame;

Bytes errorFrame(std::uint32_t id, std::string message) {
    if (message.size() > 255) message.resize(255);
    Bytes frame = header(wire::kError, id, 1 + message.size());
    frame[5] = static_cast<std::uint8_t>(message.size());
    std::memcpy(frame.data() + 6, message.data(), message.size());
    return frame;
}

struct Entry {
    std::string protocol;
    int publicPort = 0;
    std::string host;
    int localPort = 0;
};

std::optional<Entry> parseEntry(const std::string& text) {
    // protocol:publicPort:host:localPort; the host may not contain ':' (IPv6 targets are not supported).
    std::vector<std::string> parts = split(text, ':');
    if (parts.size() != 4) return std::nullopt;
    try {
        Entry entry{parts[0], std::stoi(parts[1]), parts[2], std::stoi(parts[3])};
        if ((entry.protocol != "tcp" && entry.protocol != "udp") || entry.publicPort < 1 || entry.publicPort > 65535 ||
            entry.localPort < 1 || entry.localPort > 65535 || entry.host.empty() || entry.host.size() > 255) {
            return std::nullopt;
        }
        return entry;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

struct RelaySession::State : std::enable_shared_from_this<State> {
    struct PublicListener {
        Entry entry;
        std::optional<tcp::acceptor> acceptor;
        std::optional<udp::socket> udpSocket;
        std::map<udp::endpoint, std::uint32_t> flows;
    };
    struct PublicConn {
        std::uint32_t id = 0;
        std::shared_ptr<PublicListener> listener;
        std::optional<tcp::socket> socket;
        udp::endpoint peer;
        wire::ByteBuffer toPeer;  // what the visitor's socket could not take at once
        wire::Outbox::Lane lane;  // its place in the tunnel's outgoing lines
        bool writing = false;
        bool closed = false;
        Clock::time_point lastActive = Clock::now();
    };

    // The socket was accepted onto a single-threaded context; everything of this tunnel runs there.
    State(tcp::socket socket, ssl::context& tls, Relay& owner)
        : executor(socket.get_executor()),
          stream(std::move(socket), tls),
          relay(owner),
          sweepTimer(executor),
          heartbeatTimer(executor) {}

    asio::any_io_executor executor;
    ssl::stream<tcp::socket> stream;
    Relay& relay;
    std::string input;  // the text phase's bytes read and not parsed yet
    // Frames from the client not parsed yet: [inStart, inEnd).
    Bytes in = Bytes(kInputBufferSize);
    std::size_t inStart = 0;
    std::size_t inEnd = 0;
    // Frames are built in the outbox; the writer takes a whole line at a time, so the frames gathered meanwhile
    // leave together instead of as a TLS record each. A bulk line leaves in pieces, with express frames between.
    wire::Outbox outbox{kTunnelRoom};
    wire::ByteBuffer sending;
    wire::ByteBuffer expressSending;
    std::vector<std::size_t> sendingCuts;  // where the pieces of `sending` end
    bool writing = false;
    asio::steady_timer roomTimer{executor, Clock::time_point::max()};  // cancelled when readers may go on
    bool readersWaiting = false;
    bool ended = false;
    std::optional<TokenRecord> token;
    std::int64_t sessionId = 0;
    std::string clientInfo;
    std::string portConfig;
    int heartbeatsReceived = 0;
    std::int64_t bytesSent = 0;      // from the client to visitors
    std::int64_t bytesReceived = 0;  // from visitors to the client
    std::vector<std::shared_ptr<PublicListener>> listeners;
    std::map<std::uint32_t, std::shared_ptr<PublicConn>> conns;
    std::uint32_t nextId = 1;
    asio::steady_timer sweepTimer;
    asio::steady_timer heartbeatTimer;

    RelayFaults& faults() { return relay.faults(); }

    // --- writing ---------------------------------------------------------------------------------------------

    // Frames of the tunnel and of connection set-up, in order with the bulk line.
    void send(const Bytes& frame, bool forced = false) {
        if (ended || (faults().silent && !forced)) return;
        outbox.appendRaw(frame.data(), frame.size());
        kickWriter();
    }

    void sendHeartbeat() {
        if (ended || faults().silent) return;
        outbox.appendTunnelControl(wire::kRelayHeartbeat);
        kickWriter();
    }

    // The forward frame that opens a connection, ahead of the connection's data.
    void sendForward(PublicConn& conn) {
        if (ended || faults().silent) return;
        Bytes frame = forwardFrame(conn.id, conn.listener->entry);
        outbox.appendFrame(conn.lane, frame.data(), frame.size());
        kickWriter();
    }

    void sendClose(PublicConn& conn) {
        if (ended || faults().silent) return;
        outbox.appendControl(conn.lane, wire::kClose, conn.id);
        kickWriter();
    }

    void kickWriter() {
        if (ended || writing || outbox.empty()) return;
        writing = true;
        asio::co_spawn(executor, writer(shared_from_this()), asio::detached);
    }

    bool tunnelFull() const { return outbox.full(); }

    void wakeReaders() {
        if (!readersWaiting) return;
        readersWaiting = false;
        roomTimer.cancel();
    }

    awaitable<void> waitForTunnelRoom() {
        while (tunnelFull() && !ended) {
            readersWaiting = true;
            co_await roomTimer.async_wait(asio::as_tuple(use_awaitable));
        }
    }

    awaitable<bool> writePiece(const std::uint8_t* data, std::size_t size) {
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(data, size), asio::as_tuple(use_awaitable));
        if (ended) co_return false;
        if (ec) {
            end("write failed: " + ec.message());
            co_return false;
        }
        co_return true;
    }

    // Express frames first, then the bulk line in pieces with the express frames that arrive meanwhile between them.
    static awaitable<void> writer(std::shared_ptr<State> self) {
        bool alive = true;
        while (alive && !self->outbox.empty() && !self->ended) {
            if (self->outbox.hasExpress()) {
                self->outbox.takeExpress(self->expressSending);
                alive = co_await self->writePiece(self->expressSending.data(), self->expressSending.size());
                self->expressSending.clear();
                continue;
            }
            self->outbox.takeBulk(self->sending, self->sendingCuts);
            self->wakeReaders();
            std::size_t offset = 0;
            for (std::size_t cut : self->sendingCuts) {
                if (!alive || cut == offset) continue;
                alive = co_await self->writePiece(self->sending.data() + offset, cut - offset);
                self->outbox.bulkWritten(cut - offset);
                offset = cut;
                if (alive && offset < self->sending.size() && self->outbox.hasExpress()) {
                    self->outbox.takeExpress(self->expressSending);
                    alive = co_await self->writePiece(self->expressSending.data(), self->expressSending.size());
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

    // --- the tunnel ------------------------------------------------------------------------------------------

    awaitable<std::optional<std::string>> readLine(asio::steady_timer& deadline) {
        auto buffer = asio::dynamic_buffer(input, kMaxLine);
        auto result = co_await (asio::async_read_until(stream, buffer, '\n', asio::as_tuple(use_awaitable)) ||
                                deadline.async_wait(asio::as_tuple(use_awaitable)));
        if (result.index() == 1) co_return std::nullopt;
        auto [ec, n] = std::get<0>(result);
        if (ec) co_return std::nullopt;
        std::string line = input.substr(0, n - 1);
        input.erase(0, n);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        co_return line;
    }

    awaitable<void> writeText(const std::string& text) {
        co_await asio::async_write(stream, asio::buffer(text), asio::as_tuple(use_awaitable));
    }

    static awaitable<void> run(std::shared_ptr<State> self) {
        asio::steady_timer deadline(self->executor);
        deadline.expires_after(kHandshakeTimeout);
        auto handshake = co_await (self->stream.async_handshake(ssl::stream_base::server, asio::as_tuple(use_awaitable)) ||
                                   deadline.async_wait(asio::as_tuple(use_awaitable)));
        if (handshake.index() == 1 || std::get<0>(std::get<0>(handshake))) co_return self->end("handshake failed");
        // Frames are small and interactive; the writer gathers them itself. What the kernel holds unsent waits in
        // one line for every connection, so that line is kept short (it does not limit what is in flight).
        boost::system::error_code ignored;
        self->stream.next_layer().set_option(tcp::no_delay(true), ignored);
        int lowWater = kSendLowWater;
        ::setsockopt(self->stream.next_layer().native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater);

        deadline.expires_after(kTextPhaseTimeout);
        auto tokenLine = co_await self->readLine(deadline);
        if (!tokenLine) co_return self->end("no token line");
        auto record = self->relay.tokens().findByToken(*tokenLine);
        if (!record || record->relayId != self->relay.config().id) {
            co_await self->writeText("INVALID_TOKEN\n");
            co_return self->end("invalid token");
        }
        if (record->expiresAt <= unixNow()) {
            co_await self->writeText("TOKEN_EXPIRED\n");
            co_return self->end("expired token");
        }
        self->token = record;
        co_await self->writeText("OK\n");

        auto info = co_await self->readLine(deadline);
        if (!info) co_return self->end("no client information");
        self->clientInfo = *info;
        auto config = co_await self->readLine(deadline);
        if (!config) co_return self->end("no port configuration");
        self->portConfig = *config;
        deadline.cancel();

        if (auto refused = self->openPorts(); !refused.empty()) {
            logf("[RELAY {}] Refusing port configuration: {}", self->relay.config().id, refused);
            self->send(errorFrame(0, refused));
            // Let the error frame go out, then end.
            asio::steady_timer linger(self->executor, std::chrono::milliseconds(200));
            co_await linger.async_wait(asio::as_tuple(use_awaitable));
            co_return self->end("configuration refused");
        }
        std::vector<SessionPort> ports;
        for (const auto& listener : self->listeners) {
            const Entry& entry = listener->entry;
            ports.push_back({0, entry.protocol, entry.publicPort, entry.host + ":" + std::to_string(entry.localPort)});
        }
        self->sessionId = self->relay.sessionStore().start(*self->token, self->clientInfo, ports);
        logf("[RELAY {}] Tunnel up for token {} with {}", self->relay.config().id, self->token->id, self->portConfig);

        asio::co_spawn(self->executor, sendAcks(self), asio::detached);
        asio::co_spawn(self->executor, heartbeats(self), asio::detached);
        asio::co_spawn(self->executor, sweepFlows(self), asio::detached);
        for (auto& listener : self->listeners) {
            if (listener->acceptor) asio::co_spawn(self->executor, acceptLoop(self, listener), asio::detached);
            if (listener->udpSocket) asio::co_spawn(self->executor, udpLoop(self, listener), asio::detached);
        }
        co_await readFrames(self);
    }

    // Opens every public port of the configuration; the error text when one is not allowed or cannot be opened.
    std::string openPorts() {
        if (faults().refuseConfig) return "PORT_CONFIG_REFUSED: refused by the relay";
        for (const std::string& text : split(portConfig, ',')) {
            if (text.empty()) continue;
            auto entry = parseEntry(text);
            if (!entry) return "INVALID_PORT_CONFIG: " + text;
            bool granted = std::any_of(token->ports.begin(), token->ports.end(), [&](const PortGrant& g) {
                return g.protocol == entry->protocol && g.port == entry->publicPort;
            });
            if (!granted) return "PORT_NOT_ALLOWED: " + entry->protocol + ":" + std::to_string(entry->publicPort);
            auto listener = std::make_shared<PublicListener>();
            listener->entry = *entry;
            std::string bindHost = relay.config().publicBind.empty() ? relay.config().host : relay.config().publicBind;
            boost::system::error_code ec;
            auto address = asio::ip::make_address(bindHost, ec);
            if (ec) return "PORT_UNAVAILABLE: bad bind address";
            if (entry->protocol == "tcp") {
                listener->acceptor.emplace(executor);
                tcp::endpoint endpoint(address, static_cast<unsigned short>(entry->publicPort));
                listener->acceptor->open(endpoint.protocol(), ec);
                if (!ec) listener->acceptor->set_option(asio::socket_base::reuse_address(true), ec);
                if (!ec) listener->acceptor->bind(endpoint, ec);
                if (!ec) listener->acceptor->listen(asio::socket_base::max_listen_connections, ec);
            } else {
                listener->udpSocket.emplace(executor);
                udp::endpoint endpoint(address, static_cast<unsigned short>(entry->publicPort));
                listener->udpSocket->open(endpoint.protocol(), ec);
                if (!ec) listener->udpSocket->bind(endpoint, ec);
                if (!ec) listener->udpSocket->non_blocking(true, ec);
                // Room for a few milliseconds of datagrams at game rates while the relay is busy elsewhere; the
                // kernel caps it at net.core.rmem_max.
                boost::system::error_code ignored;
                if (!ec) listener->udpSocket->set_option(asio::socket_base::receive_buffer_size(kPublicUdpReceiveBuffer), ignored);
            }
            if (ec) return "PORT_UNAVAILABLE: " + text + ": " + ec.message();
            listeners.push_back(listener);
        }
        if (listeners.empty()) return "INVALID_PORT_CONFIG: no ports";
        return {};
    }

    static awaitable<void> sendAcks(std::shared_ptr<State> self) {
        for (const auto& listener : self->listeners) {
            if (int delay = self->faults().ackDelayMs; delay > 0) {
                asio::steady_timer timer(self->executor, std::chrono::milliseconds(delay));
                co_await timer.async_wait(asio::as_tuple(use_awaitable));
            }
            if (self->ended) co_return;
            if (self->faults().dropAcks) continue;
            std::string protocol = listener->entry.protocol;
            if (self->faults().upperCaseAcks) {
                for (auto& c : protocol) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            Bytes frame = header(wire::kAck, 0, 1 + protocol.size() + 4);
            frame[5] = static_cast<std::uint8_t>(protocol.size());
            std::memcpy(frame.data() + 6, protocol.data(), protocol.size());
            wire::putU32(frame.data() + 6 + protocol.size(), static_cast<std::uint32_t>(listener->entry.publicPort));
            self->send(std::move(frame));
        }
    }

    static awaitable<void> heartbeats(std::shared_ptr<State> self) {
        while (!self->ended) {
            self->heartbeatTimer.expires_after(self->relay.config().heartbeatInterval);
            co_await self->heartbeatTimer.async_wait(asio::as_tuple(use_awaitable));
            if (self->ended) co_return;
            if (!self->faults().stopHeartbeats) self->sendHeartbeat();
            self->recordTraffic();
        }
    }

    static awaitable<void> readFrames(std::shared_ptr<State> self) {
        // What followed the port configuration line in the text phase's reads is the first frames.
        std::memcpy(self->in.data(), self->input.data(), self->input.size());
        self->inEnd = self->input.size();
        std::string().swap(self->input);
        asio::steady_timer pause(self->executor);
        while (!self->ended) {
            while (self->parseFrame()) {
            }
            if (self->ended) co_return;
            if (self->inStart == self->inEnd) {
                self->inStart = self->inEnd = 0;
            } else if (self->in.size() - self->inEnd < 65536) {
                std::memmove(self->in.data(), self->in.data() + self->inStart, self->inEnd - self->inStart);
                self->inEnd -= self->inStart;
                self->inStart = 0;
            }
            while (self->faults().stopReading && !self->ended) {
                pause.expires_after(std::chrono::milliseconds(50));
                co_await pause.async_wait(asio::as_tuple(use_awaitable));
            }
            auto [ec, n] = co_await self->stream.async_read_some(
                asio::buffer(self->in.data() + self->inEnd, self->in.size() - self->inEnd), asio::as_tuple(use_awaitable));
            if (ec) co_return self->end("tunnel closed: " + ec.message());
            self->inEnd += n;
        }
    }

    bool parseFrame() {
        std::size_t available = inEnd - inStart;
        if (ended || available < wire::kHeaderSize) return false;
        const std::uint8_t* p = in.data() + inStart;
        std::uint8_t type = p[0];
        std::uint32_t id = wire::getU32(p + 1);
        std::size_t needed = wire::kHeaderSize;
        if (type == wire::kData) {
            if (available < wire::kDataHeaderSize) return false;
            needed = wire::kDataHeaderSize + wire::getU16(p + 5);
        }
        if (available < needed) return false;
        inStart += needed;
        if (type == wire::kData) {
            bytesSent += static_cast<std::int64_t>(needed - wire::kDataHeaderSize);
            onData(id, p + wire::kDataHeaderSize, needed - wire::kDataHeaderSize);
        } else if (type == wire::kClose) {
            onClose(id);
        } else if (type == wire::kClientHeartbeat) {
            ++heartbeatsReceived;
        }
        return true;
    }

    // --- public side -----------------------------------------------------------------------------------------

    Bytes forwardFrame(std::uint32_t id, const Entry& entry) {
        Bytes frame = header(wire::kForward, id, 5 + entry.host.size());
        wire::putU32(frame.data() + 5, static_cast<std::uint32_t>(entry.localPort));
        frame[9] = static_cast<std::uint8_t>(entry.host.size());
        std::memcpy(frame.data() + 10, entry.host.data(), entry.host.size());
        return frame;
    }

    static awaitable<void> acceptLoop(std::shared_ptr<State> self, std::shared_ptr<PublicListener> listener) {
        while (!self->ended) {
            auto [ec, socket] = co_await listener->acceptor->async_accept(asio::as_tuple(use_awaitable));
            if (ec) co_return;
            auto conn = std::make_shared<PublicConn>();
            conn->id = self->nextId++;
            conn->listener = listener;
            conn->socket.emplace(std::move(socket));
            boost::system::error_code ignored;
            conn->socket->set_option(tcp::no_delay(true), ignored);
            conn->socket->non_blocking(true, ignored);
            self->conns[conn->id] = conn;
            self->sendForward(*conn);
            asio::co_spawn(self->executor, publicReader(self, conn), asio::detached);
        }
    }

    // Reads go straight into a data frame of the outgoing buffer, so an idle visitor holds no buffer; a visitor
    // waits (in its socket) while the tunnel has no room.
    static awaitable<void> publicReader(std::shared_ptr<State> self, std::shared_ptr<PublicConn> conn) {
        while (!conn->closed && !self->ended) {
            if (self->tunnelFull()) {
                co_await self->waitForTunnelRoom();
                continue;
            }
            boost::system::error_code ec;
            std::uint8_t* space = self->outbox.dataSpace(wire::kMaxTcpReadPerFrame);
            std::size_t n = conn->socket->read_some(asio::buffer(space, wire::kMaxTcpReadPerFrame), ec);
            if (ec == asio::error::would_block) {
                auto [waitError] = co_await conn->socket->async_wait(tcp::socket::wait_read, asio::as_tuple(use_awaitable));
                if (waitError) break;
                continue;
            }
            if (ec) break;
            self->bytesReceived += static_cast<std::int64_t>(n);
            if (!self->faults().silent) {
                self->outbox.finishData(conn->lane, conn->id, n);
                self->kickWriter();
            }
            if (n == wire::kMaxTcpReadPerFrame) co_await asio::post(self->executor, use_awaitable);
        }
        if (!conn->closed && !self->ended) {
            self->closeConn(conn);
            self->sendClose(*conn);
        }
    }

    static awaitable<void> udpLoop(std::shared_ptr<State> self, std::shared_ptr<PublicListener> listener) {
        std::vector<std::uint8_t> buffer(wire::kMaxUdpDatagram);
        int turn = 0;
        while (!self->ended) {
            if (self->tunnelFull()) {
                co_await self->waitForTunnelRoom();
                continue;
            }
            // Datagrams are taken while they are there, a batch per turn; the socket is waited on only when empty.
            udp::endpoint peer;
            boost::system::error_code ec;
            std::size_t n = listener->udpSocket->receive_from(asio::buffer(buffer), peer, 0, ec);
            if (ec == asio::error::would_block) {
                turn = 0;
                auto [waitError] = co_await listener->udpSocket->async_wait(udp::socket::wait_read,
                                                                            asio::as_tuple(use_awaitable));
                if (waitError == asio::error::operation_aborted || self->ended) co_return;
                continue;
            }
            if (ec) continue;
            std::shared_ptr<PublicConn> conn;
            if (auto flow = listener->flows.find(peer); flow != listener->flows.end()) {
                auto it = self->conns.find(flow->second);
                if (it != self->conns.end()) conn = it->second;
            }
            if (!conn) {
                conn = std::make_shared<PublicConn>();
                conn->id = self->nextId++;
                conn->listener = listener;
                conn->peer = peer;
                listener->flows[peer] = conn->id;
                self->conns[conn->id] = conn;
                self->sendForward(*conn);
            }
            conn->lastActive = Clock::now();
            self->bytesReceived += static_cast<std::int64_t>(n);
            if (!self->faults().silent) {
                self->outbox.appendData(conn->lane, conn->id, buffer.data(), n);
                self->kickWriter();
            }
            if (++turn == kDatagramsPerTurn) {
                turn = 0;
                co_await asio::post(self->executor, use_awaitable);
            }
        }
    }

    static awaitable<void> sweepFlows(std::shared_ptr<State> self) {
        while (!self->ended) {
            self->sweepTimer.expires_after(std::chrono::seconds(10));
            co_await self->sweepTimer.async_wait(asio::as_tuple(use_awaitable));
            auto now = Clock::now();
            std::vector<std::shared_ptr<PublicConn>> idle;
            for (auto& [id, conn] : self->conns) {
                if (!conn->socket && now - conn->lastActive > kUdpFlowIdle) idle.push_back(conn);
            }
            for (auto& conn : idle) {
                self->closeConn(conn);
                self->sendClose(*conn);
            }
        }
    }

    void closeConn(const std::shared_ptr<PublicConn>& conn) {
        conn->closed = true;
        if (auto it = conns.find(conn->id); it != conns.end() && it->second == conn) conns.erase(it);
        if (conn->socket) {
            boost::system::error_code ignored;
            conn->socket->shutdown(tcp::socket::shutdown_both, ignored);
            conn->socket->close(ignored);
        } else if (conn->listener) {
            conn->listener->flows.erase(conn->peer);
        }
    }

    void onData(std::uint32_t id, const std::uint8_t* payload, std::size_t size) {
        auto it = conns.find(id);
        if (it == conns.end() || size == 0) return;
        auto conn = it->second;
        conn->lastActive = Clock::now();
        if (!conn->socket) {
            boost::system::error_code ignored;
            conn->listener->udpSocket->send_to(asio::buffer(payload, size), conn->peer, 0, ignored);
            return;
        }
        // Most of the time the visitor's socket takes everything at once and nothing is queued.
        if (!conn->writing) {
            boost::system::error_code ec;
            std::size_t written = conn->socket->write_some(asio::buffer(payload, size), ec);
            if (ec && ec != asio::error::would_block) return;  // the reader sees the failure and closes the id
            if (ec) written = 0;
            payload += written;
            size -= written;
            if (size == 0) return;
        }
        conn->toPeer.append(payload, size);
        if (!conn->writing) {
            conn->writing = true;
            asio::co_spawn(executor, peerWriter(shared_from_this(), conn), asio::detached);
        }
    }

    static awaitable<void> peerWriter([[maybe_unused]] std::shared_ptr<State> self, std::shared_ptr<PublicConn> conn) {
        wire::ByteBuffer batch;
        while (!conn->toPeer.empty() && !conn->closed) {
            batch.swap(conn->toPeer);
            conn->toPeer.clear();
            auto [ec, n] = co_await asio::async_write(*conn->socket, asio::buffer(batch.data(), batch.size()),
                                                      asio::as_tuple(use_awaitable));
            batch.clear();
            if (ec) break;
        }
        conn->writing = false;
        if (conn->toPeer.empty()) conn->toPeer.release();
    }

    void onClose(std::uint32_t id) {
        auto it = conns.find(id);
        if (it == conns.end()) return;
        auto conn = it->second;
        // Let queued bytes reach the peer before the connection goes.
        if (conn->socket && conn->writing) {
            asio::co_spawn(executor, closeAfterWrites(shared_from_this(), conn), asio::detached);
            conns.erase(it);
            return;
        }
        closeConn(conn);
    }

    static awaitable<void> closeAfterWrites(std::shared_ptr<State> self, std::shared_ptr<PublicConn> conn) {
        asio::steady_timer wait(self->executor);
        for (int i = 0; i < 100 && conn->writing; ++i) {
            wait.expires_after(std::chrono::milliseconds(20));
            co_await wait.async_wait(asio::as_tuple(use_awaitable));
        }
        self->closeConn(conn);
    }

    void recordTraffic() {
        if (!sessionId) return;
        try {
            relay.sessionStore().recordTraffic(sessionId, bytesSent, bytesReceived);
        } catch (const std::exception& e) {
            logf("[RELAY {}] Could not record traffic: {}", relay.config().id, e.what());
        }
    }

    void end(const std::string& why) {
        if (ended) return;
        ended = true;
        boost::system::error_code ignored;
        for (auto& [id, conn] : conns) {
            conn->closed = true;
            if (conn->socket) conn->socket->close(ignored);
        }
        conns.clear();
        for (auto& listener : listeners) {
            if (listener->acceptor) listener->acceptor->close(ignored);
            if (listener->udpSocket) listener->udpSocket->close(ignored);
        }
        sweepTimer.cancel();
        heartbeatTimer.cancel();
        stream.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        stream.next_layer().close(ignored);
        if (sessionId) {
            recordTraffic();
            try {
                relay.sessionStore().end(sessionId);
            } catch (const std::exception& e) {
                logf("[RELAY {}] Could not record the session end: {}", relay.config().id, e.what());
            }
            logf("[RELAY {}] Tunnel ended: {}", relay.config().id, why);
        }
        relay.remove(owner);
    }

    const RelaySession* owner = nullptr;
};

RelaySession::RelaySession(tcp::socket socket, ssl::context& tls, Relay& relay)
    : state_(std::make_shared<State>(std::move(socket), tls, relay)) {
    state_->owner = this;
}

RelaySession::~RelaySession() = default;

void RelaySession::start() { asio::co_spawn(state_->executor, State::run(state_), asio::detached); }

void RelaySession::drop() {
    auto state = state_;
    asio::post(state->executor, [state] { state->end("dropped by control"); });
}

void RelaySession::inject(std::vector<std::uint8_t> frame) {
    auto state = state_;
    asio::post(state->executor, [state, frame = std::move(frame)]() mutable { state->send(std::move(frame), true); });
}

nlohmann::json RelaySession::describe() {
    auto state = state_;
    std::promise<nlohmann::json> answer;
    auto future = answer.get_future();
    asio::post(state->executor, [state, &answer] {
        answer.set_value({{"sessionId", state->sessionId},
                          {"clientInfo", nlohmann::json::parse(state->clientInfo, nullptr, false)},
                          {"portConfig", state->portConfig},
                          {"heartbeatsReceived", state->heartbeatsReceived},
                          {"connections", state->conns.size()}});
    });
    return future.get();
}

}  // namespace tarnwickd
