#include "relay/relay_session.h"

#include "accept_failures.h"
#include "failure_guard.h"
#include "http/bounded_json.h"
#include "log.h"
#include "relay/port_entry.h"
#include "relay/text_line.h"
#include "split.h"
#include "wire/frames.h"
#include "wire/socket_tuning.h"
#include "wire/tunnel_end.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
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

// Once signed in, the client information and the port configuration lines must come within this time.
constexpr auto kTextPhaseTimeout = std::chrono::seconds(30);
constexpr auto kUdpFlowIdle = std::chrono::seconds(120);
constexpr int kPublicUdpReceiveBuffer = 4 << 20;
// A closing visitor's queued bytes get this long to leave before its connection goes.
constexpr auto kCloseLinger = std::chrono::seconds(2);
// An error frame that ends a tunnel gets this long to leave before the tunnel goes.
constexpr auto kErrorLinger = std::chrono::milliseconds(200);
// A live tunnel's token is looked up again at least this often.
constexpr auto kTokenRecheck = std::chrono::seconds(3600);
// What a tunnel whose token went is told; the client's reconnection logic knows these codes.
constexpr const char* kTokenDeleted = "INVALID_TOKEN: the token was deleted";
constexpr const char* kTokenExpired = "TOKEN_EXPIRED: the token has expired";

wire::EndLimits endLimits(const RelayConfig& config) {
    wire::EndLimits limits;
    limits.tunnelRoom = config.tunnelRoom;
    limits.writeTimeout = config.tunnelWriteTimeout;
    limits.socketQueueLimit = config.visitorQueueLimit;
    limits.stallTimeout = config.visitorStallTimeout;
    return limits;
}

}  // namespace

struct RelaySession::State : wire::TunnelEnd {
    struct PublicListener {
        PortEntry entry;
        std::optional<tcp::acceptor> acceptor;
        std::optional<udp::socket> udpSocket;
        std::map<udp::endpoint, std::uint32_t> flows;
    };
    struct PublicConn : wire::Channel {
        using wire::Channel::Channel;
        std::shared_ptr<PublicListener> listener;
        udp::endpoint peer;
        Clock::time_point lastActive = Clock::now();
    };

    // The socket was accepted onto a single-threaded context; everything of this tunnel runs there.
    State(AdmittedTunnel&& admitted, Relay& owner) : State(admitted.stream.get_executor(), std::move(admitted), owner) {}
    State(asio::any_io_executor executor, AdmittedTunnel&& admitted, Relay& owner)
        : wire::TunnelEnd(executor, std::move(admitted.stream), endLimits(owner.config())),
          relay(owner),
          input(std::move(admitted.input)),
          token(std::move(admitted.token)),
          sweepTimer(executor_),
          heartbeatTimer(executor_),
          tokenTimer(executor_),
          idleTimer(executor_) {}

    std::shared_ptr<State> self() { return std::static_pointer_cast<State>(shared_from_this()); }

    Relay& relay;
    std::string input;  // the text phase's bytes read and not parsed yet
    std::optional<TokenRecord> token;
    std::int64_t sessionId = 0;
    std::string clientInfo;
    std::string portConfig;
    int heartbeatsReceived = 0;
    std::uint64_t framesReceived = 0;  // of every type: what shows that the client is there
    std::int64_t bytesSent = 0;      // from the client to visitors
    std::int64_t bytesReceived = 0;  // from visitors to the client
    std::int64_t visitorsClosedFull = 0;     // visitors whose queue passed the limit
    std::int64_t visitorsClosedStalled = 0;  // visitors that took nothing for the stall time
    std::vector<std::shared_ptr<PublicListener>> listeners;
    std::map<std::uint32_t, std::shared_ptr<PublicConn>> conns;
    std::uint32_t nextId = 1;
    // The client asked for forwards that name their protocol and public port (see wire::kForwardWithProtocol).
    bool protocolForwards = false;
    asio::steady_timer sweepTimer;
    asio::steady_timer heartbeatTimer;
    asio::steady_timer tokenTimer;
    asio::steady_timer idleTimer;

    RelayFaults& faults() { return relay.faults(); }

    // --- writing ---------------------------------------------------------------------------------------------

    // Frames of the tunnel and of connection set-up, in order with the bulk line.
    void send(const Bytes& frame, bool forced = false) {
        if (ended() || (faults().silent && !forced)) return;
        outbox_.appendRaw(frame.data(), frame.size());
        kickWriter();
    }

    void sendHeartbeat() {
        if (ended() || faults().silent) return;
        outbox_.appendTunnelControl(wire::kRelayHeartbeat);
        kickWriter();
    }

    // The forward frame that opens a connection, ahead of the connection's data.
    void sendForward(PublicConn& conn) {
        if (ended() || faults().silent) return;
        const PortEntry& entry = conn.listener->entry;
        auto target = static_cast<std::uint32_t>(entry.localPort);
        Bytes frame = protocolForwards
                          ? wire::forwardWithProtocolFrame(conn.id, conn.tcpSocket ? wire::kForwardTcp : wire::kForwardUdp,
                                                           static_cast<std::uint32_t>(entry.publicPort), target, entry.host)
                          : wire::forwardFrame(conn.id, target, entry.host);
        outbox_.appendFrame(conn.lane, frame.data(), frame.size());
        kickWriter();
    }

    void sendClose(PublicConn& conn) {
        if (ended() || faults().silent) return;
        outbox_.appendControl(conn.lane, wire::kClose, conn.id);
        kickWriter();
    }

    bool onOutgoingData(std::size_t bytes) override {
        bytesReceived += static_cast<std::int64_t>(bytes);
        return !faults().silent;
    }

    bool readingPaused() const override { return relay.faults().stopReading; }

    void onLinkFailure(const wire::LinkFailure& failure) override {
        switch (failure.kind) {
            case wire::LinkFailure::WriteTimedOut:
                end("write timed out");
                break;
            case wire::LinkFailure::WriteFailed:
                end("write failed: " + failure.error.message());
                break;
            case wire::LinkFailure::ReadFailed:
                end("tunnel closed: " + failure.error.message());
                break;
        }
    }

    // One line per tunnel: a visitor can send such datagrams as fast as it likes, and the count shows the rest.
    void onOversizedDatagram(std::size_t bytes, wire::OversizedAt where) override {
        if (oversizedLogged) return;
        oversizedLogged = true;
        logf("[RELAY {}] Dropped a datagram of {} bytes {}: more than the {} a frame carries; further ones are only "
             "counted",
             relay.config().id, bytes, where == wire::OversizedAt::Socket ? "from a visitor" : "from the client",
             wire::kMaxUdpDatagram);
    }

    void onTaskFailed(std::string_view task, const std::shared_ptr<wire::Channel>& channel,
                      const std::string& failure) override {
        logf("[RELAY {}] {} failed: {}", relay.config().id, task, failure);
        if (!channel) return end(std::string(task) + " failed: " + failure);
        auto conn = std::static_pointer_cast<PublicConn>(channel);
        if (conn->closed) return;
        closeConn(conn);
        sendClose(*conn);
    }

    // Ids are 32 bits and wrap on a long-lived tunnel: 0 is the tunnel's own, and an id still in use would hand
    // a new visitor's bytes to another connection.
    std::uint32_t newConnectionId() {
        if (std::uint32_t forced = faults().nextConnectionId.exchange(0); forced != 0) nextId = forced;
        while (nextId == 0 || conns.count(nextId)) ++nextId;
        return nextId++;
    }

    void noteClientInfo() {
        auto info = nlohmann::json::parse(clientInfo, nullptr, false);
        protocolForwards = info.is_object() && !faults().plainForwards &&
                           info.value(wire::kForwardFramesKey, nlohmann::json()) == wire::kForwardFramesWithProtocol;
    }

    // --- the tunnel ------------------------------------------------------------------------------------------

    awaitable<std::optional<std::string>> readLine(asio::steady_timer& deadline) {
        co_return co_await readTextLine(stream_, input, deadline);
    }

    // Signed in already (see tunnel_admission.h): the client information and the port configuration follow.
    static awaitable<void> run(std::shared_ptr<State> self) {
        asio::steady_timer deadline(self->executor_, kTextPhaseTimeout);
        auto info = co_await self->readLine(deadline);
        if (!info) co_return self->end("no client information");
        self->clientInfo = *info;
        self->noteClientInfo();
        auto config = co_await self->readLine(deadline);
        if (!config) co_return self->end("no port configuration");
        self->portConfig = *config;
        deadline.cancel();
        if (self->ended()) co_return;  // its token was deleted meanwhile

        if (auto refused = self->openPorts(); !refused.empty()) {
            logf("[RELAY {}] Refusing port configuration: {}", self->relay.config().id, refused);
            co_return co_await endWithError(self, refused, "configuration refused");
        }
        std::vector<SessionPort> ports;
        for (const auto& listener : self->listeners) {
            const PortEntry& entry = listener->entry;
            ports.push_back({0, entry.protocol, entry.publicPort, entry.host + ":" + std::to_string(entry.localPort)});
        }
        self->sessionId = self->relay.sessionStore().start(*self->token, self->clientInfo, ports);
        logf("[RELAY {}] Tunnel up for token {} with {}", self->relay.config().id, self->token->id, self->portConfig);

        asio::co_spawn(self->executor_, sendAcks(self), logFailure("Relay acknowledgements"));
        asio::co_spawn(self->executor_, heartbeats(self), logFailure("Relay heartbeats"));
        asio::co_spawn(self->executor_, sweepFlows(self), logFailure("Relay UDP flow sweep"));
        asio::co_spawn(self->executor_, watchToken(self), logFailure("Relay token watch"));
        asio::co_spawn(self->executor_, watchIdle(self), logFailure("Relay idle watch"));
        for (auto& listener : self->listeners) {
            if (listener->acceptor) {
                asio::co_spawn(self->executor_, acceptLoop(self, listener), logFailure("Relay public port"));
            }
            if (listener->udpSocket) {
                asio::co_spawn(self->executor_, udpLoop(self, listener), logFailure("Relay public UDP port"));
            }
        }
        // What followed the port configuration line in the text phase's reads is the first frames.
        std::memcpy(self->in_.data(), self->input.data(), self->input.size());
        self->inEnd_ = self->input.size();
        std::string().swap(self->input);
        co_await self->readFrames();
    }

    // Opens every public port of the configuration; the error text when one is not allowed or cannot be opened.
    std::string openPorts() {
        if (faults().refuseConfig) return "PORT_CONFIG_REFUSED: refused by the relay";
        for (const std::string& text : split(portConfig, ',')) {
            if (text.empty()) continue;
            auto entry = parsePortEntry(text);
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
                listener->acceptor.emplace(executor_);
                tcp::endpoint endpoint(address, static_cast<unsigned short>(entry->publicPort));
                listener->acceptor->open(endpoint.protocol(), ec);
                if (!ec) listener->acceptor->set_option(asio::socket_base::reuse_address(true), ec);
                if (!ec) listener->acceptor->bind(endpoint, ec);
                if (!ec) listener->acceptor->listen(asio::socket_base::max_listen_connections, ec);
            } else {
                listener->udpSocket.emplace(executor_);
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
                asio::steady_timer timer(self->executor_, std::chrono::milliseconds(delay));
                co_await timer.async_wait(asio::as_tuple(use_awaitable));
            }
            if (self->ended()) co_return;
            if (self->faults().dropAcks) continue;
            std::string protocol = listener->entry.protocol;
            if (self->faults().upperCaseAcks) {
                for (auto& c : protocol) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            self->send(wire::ackFrame(protocol, static_cast<std::uint32_t>(listener->entry.publicPort)));
        }
    }

    // Tells the client why (an error frame with id 0, which ends its tunnel with that text), closes the public
    // ports at once, lets the frame go out, then ends.
    static awaitable<void> endWithError(std::shared_ptr<State> self, std::string message, std::string why) {
        self->closePublic();
        self->send(wire::errorFrame(0, message));
        asio::steady_timer linger(self->executor_, kErrorLinger);
        co_await linger.async_wait(asio::as_tuple(use_awaitable));
        self->end(why);
    }

    // A tunnel lasts as long as its token: it ends when the token expires, and when it is found deleted (the API
    // says so at once; the look-up at expiry and every kTokenRecheck catches any other way a token goes).
    static awaitable<void> watchToken(std::shared_ptr<State> self) {
        while (!self->ended()) {
            std::optional<TokenRecord> current;
            try {
                current = self->relay.tokens().findByToken(self->token->token);
            } catch (const std::exception& e) {
                logf("[RELAY {}] Could not look up token {}: {}", self->relay.config().id, self->token->id, e.what());
                current = self->token;
            }
            if (!current) co_return co_await endForToken(self, kTokenDeleted);
            std::int64_t left = current->expiresAt - unixNow();
            if (left <= 0) co_return co_await endForToken(self, kTokenExpired);
            self->token->expiresAt = current->expiresAt;
            self->tokenTimer.expires_after(std::min<std::chrono::seconds>(std::chrono::seconds(left), kTokenRecheck));
            co_await self->tokenTimer.async_wait(asio::as_tuple(use_awaitable));
        }
    }

    static awaitable<void> endForToken(std::shared_ptr<State> self, std::string message) {
        if (self->ended() || self->endingForToken) co_return;
        self->endingForToken = true;
        logf("[RELAY {}] Ending the tunnel of token {}: {}", self->relay.config().id, self->token->id, message);
        co_await endWithError(self, message, message);
    }

    // A client that is gone without closing the tunnel (its machine went off, its network went away) sends
    // nothing, not even its heartbeats: the tunnel ends once nothing came for the idle limit, and its ports with
    // it. Checked a few times per limit, so the tunnel ends between one and one and a quarter limits of silence.
    static awaitable<void> watchIdle(std::shared_ptr<State> self) {
        const auto limit = self->relay.config().idleTimeout;
        if (limit.count() <= 0) co_return;
        std::uint64_t seen = self->framesReceived;
        auto quietSince = Clock::now();
        while (!self->ended()) {
            self->idleTimer.expires_after(std::max(limit / 4, std::chrono::milliseconds(1)));
            co_await self->idleTimer.async_wait(asio::as_tuple(use_awaitable));
            if (self->ended()) co_return;
            if (self->framesReceived != seen) {
                seen = self->framesReceived;
                quietSince = Clock::now();
            } else if (Clock::now() - quietSince >= limit) {
                logf("[RELAY {}] Nothing came through the tunnel of token {} for {} ms; ending it",
                     self->relay.config().id, self->token->id, limit.count());
                co_return self->end("idle");
            }
        }
    }

    static awaitable<void> heartbeats(std::shared_ptr<State> self) {
        while (!self->ended()) {
            self->heartbeatTimer.expires_after(self->relay.config().heartbeatInterval);
            co_await self->heartbeatTimer.async_wait(asio::as_tuple(use_awaitable));
            if (self->ended()) co_return;
            if (!self->faults().stopHeartbeats) self->sendHeartbeat();
            self->recordTraffic();
        }
    }

    void onFrame(const wire::Frame& frame) override {
        ++framesReceived;
        if (frame.type == wire::kData) {
            bytesSent += static_cast<std::int64_t>(frame.payloadSize);
            onData(frame.id, frame.payload, frame.payloadSize);
        } else if (frame.type == wire::kClose) {
            onClose(frame.id);
        } else if (frame.type == wire::kClientHeartbeat) {
            ++heartbeatsReceived;
        }
    }

    // --- public side -----------------------------------------------------------------------------------------

    static awaitable<void> acceptLoop(std::shared_ptr<State> self, std::shared_ptr<PublicListener> listener) {
        AcceptFailures failures("[RELAY " + self->relay.config().id + "] Public port " + std::to_string(listener->entry.publicPort));
        while (!self->ended()) {
            // A new visitor's forward frame waits for room like its data would: while the client does not take
            // what is queued, visitors wait in the listen queue instead of adding frames without bound.
            co_await self->waitForRoom();
            if (self->ended()) co_return;
            auto [ec, socket] = co_await listener->acceptor->async_accept(asio::as_tuple(use_awaitable));
            if (ec) {
                if (self->ended() || !listener->acceptor->is_open() || !co_await failures.recover(ec)) co_return;
                continue;
            }
            failures.accepted();
            auto conn = std::make_shared<PublicConn>(self->newConnectionId(), self->queueAccount());
            conn->listener = listener;
            conn->tcpSocket.emplace(std::move(socket));
            wire::tunePeerSocket(*conn->tcpSocket);
            conn->ready = true;
            self->conns[conn->id] = conn;
            self->sendForward(*conn);
            asio::co_spawn(self->executor_, publicReader(self, conn), logFailure("Relay visitor"));
        }
    }

    // Reads go straight into a data frame of the outgoing buffer, so an idle visitor holds no buffer; a visitor
    // waits (in its socket) while the tunnel has no room.
    static awaitable<void> publicReader(std::shared_ptr<State> self, std::shared_ptr<PublicConn> conn) {
        co_await self->feedTcp(conn);
        if (!conn->closed && !self->ended()) {
            self->closeConn(conn);
            self->sendClose(*conn);
        }
    }

    static awaitable<void> udpLoop(std::shared_ptr<State> self, std::shared_ptr<PublicListener> listener) {
        State* state = self.get();
        PublicListener* owner = listener.get();
        // A named route, not a temporary in the co_await: g++ 12 destroys such temporaries twice.
        DatagramRoute route{
            .find = [state, owner](const udp::endpoint& peer) -> wire::Channel* {
                auto flow = owner->flows.find(peer);
                if (flow == owner->flows.end()) return nullptr;
                auto it = state->conns.find(flow->second);
                if (it == state->conns.end()) return nullptr;
                it->second->lastActive = Clock::now();
                return it->second.get();
            },
            .open = [state, listener](const udp::endpoint& peer) -> wire::Channel* {
                auto conn = std::make_shared<PublicConn>(state->newConnectionId(), state->queueAccount());
                conn->listener = listener;
                conn->peer = peer;
                conn->ready = true;
                listener->flows[peer] = conn->id;
                state->conns[conn->id] = conn;
                state->sendForward(*conn);
                return conn.get();
            },
            .goOn = [] { return true; },
            // A visitor's datagram that cannot be read is no reason to stop serving the others.
            .tolerate = [](const boost::system::error_code& ec) { return ec != asio::error::operation_aborted; }};
        co_await self->feedDatagrams(*listener->udpSocket, std::move(route));
    }

    static awaitable<void> sweepFlows(std::shared_ptr<State> self) {
        while (!self->ended()) {
            self->sweepTimer.expires_after(std::chrono::seconds(10));
            co_await self->sweepTimer.async_wait(asio::as_tuple(use_awaitable));
            auto now = Clock::now();
            std::vector<std::shared_ptr<PublicConn>> idle;
            for (auto& [id, conn] : self->conns) {
                if (!conn->tcpSocket && now - conn->lastActive > kUdpFlowIdle) idle.push_back(conn);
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
        if (conn->tcpSocket) {
            boost::system::error_code ignored;
            conn->tcpSocket->shutdown(tcp::socket::shutdown_both, ignored);
            conn->tcpSocket->close(ignored);
        } else if (conn->listener) {
            conn->listener->flows.erase(conn->peer);
        }
        if (!conn->writing) conn->forget();
    }

    // A visitor that cannot keep up with what the game sends is closed: the tunnel is shared, so its bytes can
    // neither wait without bound nor hold up the other visitors.
    void onChannelFault(const std::shared_ptr<wire::Channel>& channel, wire::ChannelFault fault) override {
        auto conn = std::static_pointer_cast<PublicConn>(channel);
        if (conn->closed) return;
        if (fault == wire::ChannelFault::QueueFull) {
            ++visitorsClosedFull;
            logf("[RELAY {}] Visitor [{}] is not keeping up, closing it", relay.config().id, conn->id);
        } else if (fault == wire::ChannelFault::Stalled) {
            ++visitorsClosedStalled;
            logf("[RELAY {}] Visitor [{}] took nothing for {} ms, closing it", relay.config().id, conn->id,
                 limits().stallTimeout.count());
        }
        closeConn(conn);
        sendClose(*conn);
    }

    void onData(std::uint32_t id, const std::uint8_t* payload, std::size_t size) {
        auto it = conns.find(id);
        if (it == conns.end() || size == 0) return;
        auto conn = it->second;
        conn->lastActive = Clock::now();
        if (!conn->tcpSocket) {
            boost::system::error_code ignored;
            conn->listener->udpSocket->send_to(asio::buffer(payload, size), conn->peer, 0, ignored);
            return;
        }
        deliverTcp(conn, payload, size);
    }

    void onClose(std::uint32_t id) {
        auto it = conns.find(id);
        if (it == conns.end()) return;
        auto conn = it->second;
        // Let queued bytes reach the visitor before the connection goes.
        if (conn->tcpSocket && conn->writing) {
            conns.erase(it);
            asio::co_spawn(executor_, closeAfterWrites(self(), conn), logFailure("Relay visitor close"));
            return;
        }
        closeConn(conn);
    }

    static awaitable<void> closeAfterWrites(std::shared_ptr<State> self, std::shared_ptr<PublicConn> conn) {
        asio::steady_timer wait(self->executor_);
        auto until = Clock::now() + kCloseLinger;
        while (conn->writing && !conn->closed && Clock::now() < until) {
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

    // Closes the public ports and every visitor; the tunnel itself stays.
    void closePublic() {
        boost::system::error_code ignored;
        for (auto& [id, conn] : conns) {
            conn->closed = true;
            if (conn->tcpSocket) conn->tcpSocket->close(ignored);
        }
        conns.clear();
        for (auto& listener : listeners) {
            if (listener->acceptor) listener->acceptor->close(ignored);
            if (listener->udpSocket) listener->udpSocket->close(ignored);
        }
    }

    void end(const std::string& why) {
        if (!closeLink()) return;
        closePublic();
        sweepTimer.cancel();
        heartbeatTimer.cancel();
        tokenTimer.cancel();
        idleTimer.cancel();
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
    bool endingForToken = false;
    bool oversizedLogged = false;
};

RelaySession::RelaySession(AdmittedTunnel admitted, Relay& relay)
    : state_(std::make_shared<State>(std::move(admitted), relay)) {
    state_->owner = this;
}

RelaySession::~RelaySession() = default;

// A tunnel whose handling fails in a way nobody foresaw (a database error, say) ends; the service goes on.
void RelaySession::start() {
    auto state = state_;
    asio::co_spawn(state->executor(), State::run(state), [state](const std::exception_ptr& failure) {
        if (failure) state->end("failed: " + failureText(failure));
    });
}

void RelaySession::drop() {
    auto state = state_;
    asio::post(state->executor(), [state] { state->end("dropped by control"); });
}

void RelaySession::endForToken(std::int64_t tokenId) {
    auto state = state_;
    asio::post(state->executor(), [state, tokenId] {
        if (!state->token || state->token->id != tokenId) return;
        if (!state->sessionId) {
            state->end(kTokenDeleted);  // still in its text phase
            return;
        }
        asio::co_spawn(state->executor(), State::endForToken(state, kTokenDeleted), logFailure("Relay token end"));
    });
}

void RelaySession::inject(std::vector<std::uint8_t> frame) {
    auto state = state_;
    asio::post(state->executor(), [state, frame = std::move(frame)]() mutable { state->send(std::move(frame), true); });
}

nlohmann::json RelaySession::describe() {
    auto state = state_;
    std::promise<nlohmann::json> answer;
    auto future = answer.get_future();
    asio::post(state->executor(), [state, &answer] {
        answer.set_value({{"sessionId", state->sessionId},
                          {"clientInfo", parseBoundedJson(state->clientInfo).value_or(nullptr)},
                          {"portConfig", state->portConfig},
                          {"heartbeatsReceived", state->heartbeatsReceived},
                          {"bytesToVisitors", state->bytesSent},
                          {"bytesFromVisitors", state->bytesReceived},
                          {"connections", state->conns.size()},
                          {"visitorQueuedBytes", state->socketQueues().queued},
                          {"visitorQueuedPeak", state->socketQueues().peak},
                          {"visitorsClosedFull", state->visitorsClosedFull},
                          {"visitorsClosedStalled", state->visitorsClosedStalled},
                          {"forwardFrames", state->protocolForwards ? "with_protocol" : "plain"},
                          {"oversizedDatagramsDropped", state->oversizedDatagramsDropped()}});
    });
    return future.get();
}

}  // namespace tarnwickd
