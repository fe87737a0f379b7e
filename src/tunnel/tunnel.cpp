/*
 * One tunnel to a relay: a strand-bound Impl on wire::TunnelEnd, reached through the Tunnel
 * handle's connect, start and close. connect dials against a deadline, runs the TLS handshake,
 * sends the token line, reads the answer and sends the client information as a JSON line. start
 * queues the port configuration line and spawns the frame reader and heartbeat loops. Relay frames
 * open, feed and close LocalConnections keyed by connection id, each carried to a TCP or connected
 * UDP socket of a configured target. end is the one teardown path: it settles the start promise,
 * closes every local connection and calls the ended handler once for a started, non-silent tunnel.
 */
#include "tunnel/tunnel.h"

#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "tunnel/relay_answer.h"
#include "tunnel/relay_tls.h"
#include "wire/socket_tuning.h"
#include "wire/tunnel_end.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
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

#include <atomic>
#include <cstring>
#include <optional>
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

// Whole seconds print as seconds, anything else as milliseconds: 30000ms gives "30s", 1500ms gives
// "1500ms".
std::string formatDuration(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) return fmt::format("{}s", duration.count() / 1000);
    return fmt::format("{}ms", duration.count());
}

namespace {

// Per UDP flow; a datagram that arrives while this many wait is dropped.
constexpr std::size_t kMaxQueuedDatagrams = 256;

// Process-wide and starting at 1, so ProxyService can tell the report of a replaced tunnel from
// one of its current tunnel.
std::atomic<std::uint64_t> nextTunnelId{1};

// One public connection or UDP flow of the relay, carried to a local target. An idle one holds no buffer: reads
// go straight into the tunnel's outgoing frames, and writes to the local socket queue only what it cannot take.
struct LocalConnection : wire::Channel {
    using wire::Channel::Channel;

    bool isUdp = false;
    bool sendingDatagrams = false;
    std::size_t forwardIndex = 0;  // the accepted configuration's entry it serves
    Clock::time_point lastActive = Clock::now();  // a UDP flow's last datagram either way
    std::string target;
    std::optional<udp::socket> udpSocket;
    std::vector<Bytes> datagrams;  // UDP datagrams waiting for the socket

    // Closing cancels pending asynchronous operations on the sockets, which wakes the coroutines
    // reading from or writing to them; errors are ignored because the connection is going anyway.
    void shutdownSockets() {
        boost::system::error_code ignored;
        if (tcpSocket) tcpSocket->close(ignored);
        if (udpSocket) udpSocket->close(ignored);
    }
};

// Maps the tunnel timing onto the limits the shared tunnel end enforces.
wire::EndLimits endLimits(const TunnelTiming& timing) {
    wire::EndLimits limits;
    limits.tunnelRoom = timing.tunnelQueueLimit;
    limits.writeTimeout = timing.writeTimeout;
    limits.socketQueueLimit = timing.localQueueLimit;
    limits.stallTimeout = timing.localStallTimeout;
    return limits;
}

}  // namespace

// The delegating constructor creates the strand once, so the base, the TLS stream, the heartbeat
// timer and every coroutine share one executor and never run at the same time.
struct Tunnel::Impl : wire::TunnelEnd {
    Impl(asio::io_context& io, std::shared_ptr<ssl::context> context, RelayTrust relayTrust, TunnelTiming tunnelTiming)
        : Impl(asio::make_strand(io), std::move(context), std::move(relayTrust), tunnelTiming) {}
    Impl(asio::strand<asio::io_context::executor_type> executor, std::shared_ptr<ssl::context> context,
         RelayTrust relayTrust, TunnelTiming tunnelTiming)
        : wire::TunnelEnd(executor, wire::TlsStream(executor, *context), endLimits(tunnelTiming)),
          id(nextTunnelId++),
          strand(executor),
          tls(std::move(context)),
          trust(std::move(relayTrust)),
          timing(tunnelTiming),
          heartbeatTimer(strand) {}

    // Coroutines hold this pointer so the Impl outlives the Tunnel handle while any of them runs;
    // it only works because the Impl is created through make_shared.
    std::shared_ptr<Impl> self() { return std::static_pointer_cast<Impl>(shared_from_this()); }

    const std::uint64_t id;
    asio::strand<asio::io_context::executor_type> strand;
    std::shared_ptr<ssl::context> tls;
    RelayTrust trust;
    TunnelTiming timing;

    std::vector<ForwardConfig> configs;
    bool ambiguityLogged = false;              // once per configuration, against a relay with plain forwards
    std::set<std::size_t> flowCapsLogged;      // forwards whose UDP flow cap was reached
    // Both sets hold ackKeys, so duplicate forwards collapse: announcing tcp 25565 twice still
    // waits for one acknowledgement.
    std::set<std::string> expectedAcks;
    std::set<std::string> receivedAcks;
    std::promise<Status> result;
    // The promise can be set only once; deliver checks this flag so later outcomes are dropped.
    bool resultDelivered = false;

    Clock::time_point lastRelayHeartbeat;
    // Timing out is armed only after the relay sent a first heartbeat, so a relay that sends none
    // is never timed out.
    bool heartbeatNegotiated = false;
    asio::steady_timer heartbeatTimer;

    std::map<std::uint32_t, std::shared_ptr<LocalConnection>> connections;

    bool started = false;
    // Set by a silent close so that end does not call onEnded.
    bool silent = false;
    EndedHandler onEnded;

    // --- text phase ------------------------------------------------------------------------------------------

    awaitable<Status> connect(std::string host, int port, std::string token, std::map<std::string, std::string> info) {
        // Keeps the Impl alive for the whole text phase even if the handle is released meanwhile.
        auto keepAlive = self();
        logf("[PROXY] Starting connection to {}:{}", host, port);
        logf("[PROXY] Token length: {}", token.size());
        logf("[PROXY] Connecting to: {}:{}", host, port);

        // One deadline covers resolve, connect and handshake together; it is set again for the
        // token and client-information exchange.
        asio::steady_timer deadline(strand);
        deadline.expires_after(timing.dialTimeout);
        // Closes the TCP socket under the TLS stream and turns the detail into an error; the
        // tunnel itself is ended by the caller.
        auto failConnection = [&](const std::string& detail) -> Status {
            logf("[PROXY] TLS connection failed: {}", detail);
            boost::system::error_code ignored;
            stream_.lowest_layer().close(ignored);
            return errorf("connection failed: {}", detail);
        };

        tcp::resolver resolver(strand);
        // The || operator races the resolve against the timer and cancels the loser; index 1 means
        // the deadline came first.
        auto resolved = co_await (resolver.async_resolve(host, std::to_string(port), asio::as_tuple(use_awaitable)) ||
                                  deadline.async_wait(asio::as_tuple(use_awaitable)));
        if (resolved.index() == 1) co_return failConnection("dial timed out after " + formatDuration(timing.dialTimeout));
        auto [resolveError, endpoints] = std::get<0>(resolved);
        if (resolveError) co_return failConnection("resolve " + host + ": " + resolveError.message());

        auto connected = co_await (asio::async_connect(stream_.lowest_layer(), endpoints, asio::as_tuple(use_awaitable)) ||
                                   deadline.async_wait(asio::as_tuple(use_awaitable)));
        if (connected.index() == 1) co_return failConnection("dial timed out after " + formatDuration(timing.dialTimeout));
        if (auto [ec, endpoint] = std::get<0>(connected); ec) co_return failConnection("dial: " + ec.message());
        // Tuned only after the connect succeeded, since the socket is opened by async_connect.
        wire::enableKeepAlive(stream_.next_layer());
        wire::tuneTunnelSocket(stream_.next_layer());

        // Name checks and SNI must be set before the handshake starts, or they would not apply.
        if (auto prepared = prepareRelayStream(stream_, host, trust); !prepared) co_return failConnection(prepared.errorText());
        auto handshake = co_await (stream_.async_handshake(ssl::stream_base::client, asio::as_tuple(use_awaitable)) ||
                                   deadline.async_wait(asio::as_tuple(use_awaitable)));
        if (handshake.index() == 1) co_return failConnection("TLS handshake timed out");
        if (auto [ec] = std::get<0>(handshake); ec) co_return failConnection("TLS handshake: " + ec.message());
        logf("[PROXY] TLS connection established");

        deadline.expires_after(timing.handshakeTimeout);
        auto closeWith = [&](Error error) -> Status {
            boost::system::error_code ignored;
            stream_.lowest_layer().close(ignored);
            return error;
        };

        logf("[PROXY] Sending token: {} bytes", token.size() + 1);
        // The token goes as one line; the relay answers it before anything else is sent.
        if (auto sent = co_await writeDirect(token + "\n", deadline); !sent) {
            logf("[PROXY] Failed to send token: {}", sent.errorText());
            co_return closeWith(wrapError("failed to send token", sent.error()));
        }

        logf("[PROXY] Token sent, waiting for response...");
        // Any frame bytes after the answer stay in the input buffer for readFrames.
        auto answer = co_await readAnswer(deadline);
        if (!answer) {
            logf("[PROXY] Failed to read auth response: {}", answer.errorText());
            co_return closeWith(wrapError("failed to read auth response", answer.error()));
        }
        logf("[PROXY] Received response: {} (length: {})", text::quote(*answer), answer->size());
        if (auto accepted = checkAuthAnswer(*answer); !accepted) {
            logf("[PROXY] Authentication failed! Expected 'OK\\n' or 'OK_FALLBACK\\n', got: {}", text::quote(*answer));
            co_return closeWith(accepted.error());
        }
        logf("[PROXY] Authentication successful!");

        Json object = Json::object();
        for (const auto& [key, value] : info) object[key] = value;
        // Set after the owner's entries, so these keys win over entries of the same name in info.
        object["protocol_version"] = wire::kProtocolVersion;
        object["capabilities"] = wire::kCapabilities;
        object[wire::kForwardFramesKey] = wire::kForwardFramesWithProtocol;
        // Values come from process names and the like, which need not be UTF-8; such bytes are replaced rather
        // than failing the connection.
        std::string dumped = object.dump(-1, ' ', false, Json::error_handler_t::replace);
        std::string line = dumped + "\n";
        logf("[PROXY] Sending client info: {} bytes", line.size());
        logf("[PROXY] Client info: {}", dumped);
        if (auto sent = co_await writeDirect(line, deadline); !sent) {
            logf("[PROXY] Failed to send client info: {}", sent.errorText());
            co_return closeWith(wrapError("failed to send client info", sent.error()));
        }
        logf("[PROXY] Client info sent successfully");
        co_return Status{};
    }

    // Writes straight to the TLS stream, bypassing the outbox, which is used only once the tunnel
    // starts; the string lives in the coroutine frame until the write completes.
    awaitable<Status> writeDirect(std::string bytes, asio::steady_timer& deadline) {
        auto result = co_await (asio::async_write(stream_, asio::buffer(bytes), asio::as_tuple(use_awaitable)) ||
                                deadline.async_wait(asio::as_tuple(use_awaitable)));
        if (result.index() == 1) co_return makeError("i/o timeout");
        if (auto [ec, n] = std::get<0>(result); ec) co_return makeError(ec.message());
        co_return Status{};
    }

    // The answer up to its line feed (at most 1024 bytes); what follows stays in the input buffer for the frames.
    // A relay that closes after an answer without a line feed has given its whole answer: later reads would only
    // fail again at once.
    awaitable<Result<std::string>> readAnswer(asio::steady_timer& deadline) {
        boost::system::error_code closed;
        while (true) {
            // The unread input, from inStart_ to inEnd_.
            std::string_view pending(reinterpret_cast<const char*>(in_.data() + inStart_), inEnd_ - inStart_);
            // For example, "OK\n" followed by frame bytes in the same read gives length 3;
            // inStart_ moves past it and the frame bytes stay.
            if (std::size_t length = authAnswerLength(pending, bool(closed)); length > 0) {
                inStart_ += length;
                co_return std::string(pending.substr(0, length));
            }
            // Reached only when the relay closed with nothing buffered, since authAnswerLength
            // returns every pending byte once closed.
            if (closed) co_return makeError(closed.message());
            // Reads into the free space after inEnd_, so bytes already buffered are kept.
            auto result = co_await (stream_.async_read_some(asio::buffer(in_.data() + inEnd_, in_.size() - inEnd_),
                                                            asio::as_tuple(use_awaitable)) ||
                                    deadline.async_wait(asio::as_tuple(use_awaitable)));
            if (result.index() == 1) co_return makeError("i/o timeout");
            auto [ec, n] = std::get<0>(result);
            // Bytes that came with an error are kept; the error is remembered and judged on the
            // next pass.
            inEnd_ += n;
            closed = ec;
        }
    }

    // --- running ---------------------------------------------------------------------------------------------

    void begin(std::vector<ForwardConfig> forwards) {
        // From here on, end reports to onEnded and logs its reason.
        started = true;
        configs = std::move(forwards);
        ambiguityLogged = false;
        flowCapsLogged.clear();
        // Expected acknowledgements are recorded before the line is queued, so no acknowledgement
        // can come before its key exists.
        for (const auto& config : configs) expectedAcks.insert(ackKey(config.Protocol, static_cast<std::uint32_t>(config.ServerPort)));
        std::string line = portConfigLine(configs) + "\n";
        // The writer takes this line at once; the first heartbeat, which could overtake it, comes an interval later.
        outbox_.appendRaw(line.data(), line.size());
        kickWriter();
        logf("[PROXY] Port config sent: {}", portConfigLine(configs));
        // The heartbeat timeout counts from the start, not from the handshake.
        lastRelayHeartbeat = Clock::now();
        spawn(frameLoop(self()), "frame reader");
        spawn(heartbeatLoop(self()), "heartbeat");
        logf("[PROXY] Started proxy message handling");
    }

    static awaitable<void> frameLoop(std::shared_ptr<Impl> self) {
        logf("[PROXY] Waiting for proxy messages...");
        co_await self->readFrames();
    }

    // The first outcome wins: success from the acknowledgements or the error that ended the
    // tunnel.
    void deliver(Status status) {
        if (resultDelivered) return;
        resultDelivered = true;
        result.set_value(std::move(status));
    }

    void end(Error error) {
        // end goes on only when closeLink returns true; otherwise this call stops here.
        if (!closeLink()) return;
        // Settles the start future with the error if acknowledgements were still awaited;
        // otherwise nothing changes.
        deliver(error);
        for (auto& [connId, conn] : connections) {
            conn->closed = true;
            conn->shutdownSockets();
        }
        // Cleared after every socket was shut, so no coroutine finds its entry afterwards.
        connections.clear();
        heartbeatTimer.cancel();
        if (started) logf("[PROXY] Message handling stopped: {}", error.message);
        if (started && !silent && onEnded) {
            // Moved out first, so the handler can be called at most once.
            auto handler = std::move(onEnded);
            handler(id, std::move(error));
        }
    }

    void onLinkFailure(const wire::LinkFailure& failure) override {
        switch (failure.kind) {
            case wire::LinkFailure::WriteTimedOut:
                end(errorf("tunnel write timed out after {}", formatDuration(timing.writeTimeout)));
                break;
            case wire::LinkFailure::WriteFailed:
                end(errorf("tunnel write failed: {}", failure.error.message()));
                break;
            case wire::LinkFailure::ReadFailed:
                logf("[PROXY] Read error (msg type): {}", failure.error.message());
                // A clean end of stream and a TLS stream cut short both read as "EOF".
                end(failure.error == asio::error::eof || failure.error == ssl::error::stream_truncated
                        ? makeError("EOF")
                        : makeError(failure.error.message()));
                break;
        }
    }

    // One line per tunnel; the count in the status shows the rest.
    void onOversizedDatagram(std::size_t bytes, wire::OversizedAt where) override {
        // Only the first oversized datagram is logged; the tunnel end counts every one, and
        // GetStatus reports that count.
        if (oversizedLogged) return;
        oversizedLogged = true;
        logf("[PROXY] Dropped a datagram of {} bytes {}: more than the {} a frame carries; further ones are only "
             "counted",
             bytes, where == wire::OversizedAt::Socket ? "from a local server" : "from the relay",
             wire::kMaxUdpDatagram);
    }
    bool oversizedLogged = false;

    // What a task throws ends its connection, or the tunnel when it served the tunnel itself; never the thread.
    void onTaskFailed(std::string_view task, const std::shared_ptr<wire::Channel>& channel,
                      const std::string& failure) override {
        // A failed connection task closes only that connection and tells the relay; once the
        // tunnel ended there is nothing left to close.
        if (channel) {
            logf("[PROXY] Connection [{}] {} failed: {}", channel->id, task, failure);
            if (!ended()) closeLocal(std::static_pointer_cast<LocalConnection>(channel), true);
            return;
        }
        logf("[PROXY] Tunnel {} failed: {}", task, failure);
        end(errorf("tunnel {} failed: {}", task, failure));
    }

    void sendHeartbeat() {
        if (ended()) return;
        // Heartbeats go on the tunnel's control lane, not behind bulk data.
        outbox_.appendTunnelControl(wire::kClientHeartbeat);
        kickWriter();
    }

    // Queued on the connection's own lane, after any data still waiting there.
    void sendClose(wire::Outbox::Lane& lane, std::uint32_t connId) {
        if (ended()) return;
        outbox_.appendControl(lane, wire::kClose, connId);
        kickWriter();
    }

    // --- frames from the relay -------------------------------------------------------------------------------

    void onFrame(const wire::Frame& frame) override {
        // Data frames are the traffic itself; a log line each would cost more than carrying them.
        if (frame.type != wire::kData) {
            logf("[PROXY] Received message type: {}", frame.type);
            logf("[PROXY] Connection ID: {}", frame.id);
        }
        switch (frame.type) {
            case wire::kForward:
                handleForward(frame.id, std::string(frame.text), frame.port, std::nullopt);
                break;
            case wire::kForwardWithProtocol:
                handleForward(frame.id, std::string(frame.text), frame.port,
                              NamedForward{frame.protocol, frame.publicPort});
                break;
            case wire::kData:
                handleData(frame.id, frame.payload, frame.payloadSize);
                break;
            case wire::kClose:
                handleClose(frame.id);
                break;
            case wire::kError: {
                std::string message(frame.text);
                // An error for one connection is only logged; an error with id 0 concerns the
                // configuration and ends the tunnel.
                if (frame.id != 0) {
                    if (!message.empty()) logf("[PROXY] Server error for connection {}: {}", frame.id, message);
                    break;
                }
                if (!message.empty()) logf("[PROXY] Configuration error: {}", message);
                end(errorf("proxy configuration error: {}", message));
                break;
            }
            case wire::kAck: {
                std::string protocol(frame.text);
                logf("[PROXY] Successfully set up {} listener on port {}", protocol, frame.port);
                std::string key = ackKey(protocol, frame.port);
                // Acknowledgements for ports that were not announced are ignored: announcing
                // tcp:25565 and udp:25565 needs both keys before the start future completes.
                if (expectedAcks.count(key)) receivedAcks.insert(key);
                // Further acknowledgements after the count is reached reach deliver again and are
                // dropped there.
                if (receivedAcks.size() == expectedAcks.size()) deliver(Status{});
                break;
            }
            case wire::kRelayHeartbeat:
                // Heartbeats belong to the tunnel, so a connection id other than 0 ends it.
                if (frame.id != 0) {
                    end(errorf("invalid heartbeat connection ID {}", frame.id));
                    break;
                }
                lastRelayHeartbeat = Clock::now();
                if (!heartbeatNegotiated) {
                    heartbeatNegotiated = true;
                    logf("[PROXY] Tunnel heartbeat negotiated");
                }
                break;
            default:
                // Unknown types are logged and skipped, so the tunnel keeps running.
                logf("[PROXY] Unknown message type: {}", frame.type);
        }
    }

    // Sends a heartbeat every interval and checks the relay's only at these wakeups: with a 5s
    // interval and a 15s timeout, silence is noticed between 15s and 20s after the last relay
    // heartbeat.
    static awaitable<void> heartbeatLoop(std::shared_ptr<Impl> self) {
        while (!self->ended()) {
            self->heartbeatTimer.expires_after(self->timing.heartbeatInterval);
            co_await self->heartbeatTimer.async_wait(asio::as_tuple(use_awaitable));
            if (self->ended()) co_return;
            if (self->heartbeatNegotiated && Clock::now() - self->lastRelayHeartbeat >= self->timing.heartbeatTimeout) {
                self->end(errorf("tunnel heartbeat timeout after {}", formatDuration(self->timing.heartbeatTimeout)));
                co_return;
            }
            // Sent after the check, so a timed-out tunnel sends no further heartbeat.
            self->sendHeartbeat();
        }
    }

    // --- virtual connections ---------------------------------------------------------------------------------

    // What a forward that names its protocol adds to the target.
    struct NamedForward {
        std::uint8_t protocol;
        std::uint32_t publicPort;
    };

    // Any other value gives "", which matches no configured protocol, so such a named forward is
    // refused.
    static const char* protocolName(std::uint8_t protocol) {
        if (protocol == wire::kForwardTcp) return "tcp";
        if (protocol == wire::kForwardUdp) return "udp";
        return "";
    }

    // The index of the configuration entry a forward reaches. A forward that names its protocol and public port
    // reaches only that entry; a plain one (a relay from before such forwards) reaches the first entry with its
    // target, whatever its protocol.
    std::optional<std::size_t> forwardFor(const std::string& host, std::uint32_t port,
                                          const std::optional<NamedForward>& named) const {
        // The first matching entry wins, in the configuration's order.
        for (std::size_t i = 0; i < configs.size(); ++i) {
            const ForwardConfig& config = configs[i];
            if (config.ClientHost != host || static_cast<std::uint32_t>(config.ClientPort) != port) continue;
            if (named && (config.Protocol != protocolName(named->protocol) ||
                          static_cast<std::uint32_t>(config.ServerPort) != named->publicPort)) {
                continue;
            }
            return i;
        }
        return std::nullopt;
    }

    // A plain forward to a target that a tcp and a udp entry share may carry either protocol's visitor.
    void noteAmbiguity(const std::string& host, std::uint32_t port) {
        if (ambiguityLogged) return;
        // The flags are named after the protocols; any entry that is not "udp" counts as tcp.
        bool tcp = false, udp = false;
        for (const auto& config : configs) {
            if (config.ClientHost != host || static_cast<std::uint32_t>(config.ClientPort) != port) continue;
            (config.Protocol == "udp" ? udp : tcp) = true;
        }
        if (!tcp || !udp) return;
        ambiguityLogged = true;
        // forwardFor finds an entry here because the loop above saw at least one with this target.
        logf("[PROXY] The relay's forwards do not name their protocol, and tcp and udp forwards share the target "
             "{}:{}: each of its connections is opened as the first of them ({}); update the relay to tell them apart",
             host, port, configs[*forwardFor(host, port, std::nullopt)].Protocol);
    }

    void handleForward(std::uint32_t connId, const std::string& host, std::uint32_t port,
                       const std::optional<NamedForward>& named) {
        std::string target = host + ":" + std::to_string(port);
        if (named) {
            logf("[PROXY] Forward request for {} ({}:{})", target, protocolName(named->protocol), named->publicPort);
        } else {
            logf("[PROXY] Forward request for {}", target);
        }
        std::optional<std::size_t> index = forwardFor(host, port, named);
        if (!index) {
            // Only targets the accepted configuration names are reachable through the tunnel.
            logf("[PROXY] Refusing forward [{}] to {}: no forward names that target", connId, target);
            // A refused id has no connection, so its close goes on a fresh lane.
            wire::Outbox::Lane lane = outbox_.newLane();
            sendClose(lane, connId);
            return;
        }
        if (!named) noteAmbiguity(host, port);
        const ForwardConfig& forward = configs[*index];
        // A reused id replaces the old connection without a close to the relay, which already
        // reuses the id.
        if (auto existing = connections.find(connId); existing != connections.end()) closeLocal(existing->second, false);
        auto conn = std::make_shared<LocalConnection>(connId, queueAccount());
        // The relay may reuse an id while frames of its former connection still wait in the bulk line.
        conn->lane = outbox_.newLane();
        // The protocol comes from the matched entry, not from the frame, so a plain forward to a
        // shared target opens the first entry's protocol.
        conn->isUdp = forward.Protocol == "udp";
        conn->forwardIndex = *index;
        conn->target = target;
        // Room is made before the new flow is inserted, so the new flow does not count against the
        // cap.
        if (conn->isUdp) makeRoomForFlow(*index);
        connections[connId] = conn;
        if (conn->isUdp) {
            spawn(runUdp(self(), conn, host, port), "UDP flow", conn);
        } else {
            spawn(runTcp(self(), conn, host, port), "TCP connection", conn);
        }
    }

    // Every UDP source of a public port is a flow with a local socket of its own; a forward keeps at most its cap
    // of them, and a new source takes the place of the flow that was idle the longest.
    void makeRoomForFlow(std::size_t forwardIndex) {
        // With a cap of 4 and 4 flows on this forward, the flow idle the longest is closed and the
        // new source becomes the fourth.
        std::size_t flows = 0;
        std::shared_ptr<LocalConnection> idlest;
        for (const auto& [connId, conn] : connections) {
            if (!conn->isUdp || conn->forwardIndex != forwardIndex) continue;
            ++flows;
            if (!idlest || conn->lastActive < idlest->lastActive) idlest = conn;
        }
        // `!idlest` covers a cap of 0 with no flows, where there is nothing to close.
        if (flows < timing.udpFlowsPerForward || !idlest) return;
        // Logged once per forward and configuration; begin clears the set.
        if (flowCapsLogged.insert(forwardIndex).second) {
            const ForwardConfig& forward = configs[forwardIndex];
            logf("[PROXY] UDP forward {}:{} to {}:{} reached its cap of {} flows; each new source now closes the flow "
                 "idle the longest",
                 forward.Protocol, forward.ServerPort, forward.ClientHost, forward.ClientPort, timing.udpFlowsPerForward);
        }
        closeLocal(idlest, true);
    }

    // Compares the pointer as well as the id, since the map entry may already belong to a newer
    // connection with the same id.
    bool owns(const std::shared_ptr<LocalConnection>& conn) const {
        auto it = connections.find(conn->id);
        return it != connections.end() && it->second == conn;
    }

    // Ends one virtual connection; only its own entry is removed, since the relay may reuse ids. Takes its own
    // reference: the caller's may be the map entry that this removes.
    void closeLocal(std::shared_ptr<LocalConnection> conn, bool tellRelay) {
        // Idempotent: a second close does nothing, so a close from both the reader and a fault
        // sends one close frame.
        if (conn->closed) return;
        conn->closed = true;
        bool own = owns(conn);
        if (own) connections.erase(conn->id);
        conn->shutdownSockets();
        // When a write to the local socket is in progress, forget is not called here.
        if (!conn->writing) conn->forget();
        // Only the connection that still holds its id tells the relay; a replaced one stays quiet.
        if (own && tellRelay) sendClose(conn->lane, conn->id);
    }

    void onChannelFault(const std::shared_ptr<wire::Channel>& channel, wire::ChannelFault fault) override {
        auto conn = std::static_pointer_cast<LocalConnection>(channel);
        if (fault == wire::ChannelFault::QueueFull) {
            logf("[PROXY] Local receiver [{}] is not keeping up, closing the connection", conn->id);
        } else if (fault == wire::ChannelFault::Stalled) {
            logf("[PROXY] Local connection [{}] stalled for {}, closing it", conn->id,
                 formatDuration(timing.localStallTimeout));
        }
        closeLocal(conn, true);
    }

    // The relay closed the id itself, so no close frame goes back.
    void handleClose(std::uint32_t connId) {
        logf("[PROXY] Close request for connection {}", connId);
        auto it = connections.find(connId);
        if (it == connections.end()) return;
        auto conn = it->second;
        connections.erase(it);
        conn->closed = true;
        conn->shutdownSockets();
        if (!conn->writing) conn->forget();
    }

    void handleData(std::uint32_t connId, const std::uint8_t* payload, std::size_t size) {
        // Empty payloads are ignored.
        if (size == 0) return;
        auto it = connections.find(connId);
        if (it == connections.end()) return;
        auto conn = it->second;  // a copy: closing it removes the map's entry
        if (conn->isUdp) {
            deliverDatagram(conn, payload, size);
            return;
        }
        deliverTcp(conn, payload, size);
    }

    void deliverDatagram(const std::shared_ptr<LocalConnection>& conn, const std::uint8_t* payload, std::size_t size) {
        conn->lastActive = Clock::now();
        // Sending at once only while nothing is queued keeps the datagrams in order.
        if (conn->ready && !conn->sendingDatagrams) {
            boost::system::error_code ec;
            conn->udpSocket->send(asio::buffer(payload, size), 0, ec);
            if (ec != asio::error::would_block) return;  // sent, or dropped like any datagram that cannot be delivered
        }
        // The queue is bounded; datagrams past it are dropped.
        if (conn->datagrams.size() >= kMaxQueuedDatagrams) return;  // datagrams may be dropped
        conn->datagrams.emplace_back(payload, payload + size);
        startDatagramWriter(conn);
    }

    void startDatagramWriter(const std::shared_ptr<LocalConnection>& conn) {
        // Starts one writer per flow, and only once the socket exists.
        if (!conn->ready || conn->sendingDatagrams || conn->closed || conn->datagrams.empty()) return;
        conn->sendingDatagrams = true;
        spawn(datagramWriter(self(), conn), "datagram writer", conn);
    }

    // Holds the tunnel (`keepAlive`) while datagrams wait for a local socket that had no room.
    static awaitable<void> datagramWriter([[maybe_unused]] std::shared_ptr<Impl> keepAlive,
                                          std::shared_ptr<LocalConnection> conn) {
        // Swapping out the batch lets new datagrams queue while it is sent; the loop picks them up
        // afterwards.
        while (!conn->closed && !conn->datagrams.empty()) {
            std::vector<Bytes> batch;
            batch.swap(conn->datagrams);
            for (const auto& datagram : batch) {
                if (conn->closed) break;
                // A datagram that cannot be delivered is dropped.
                co_await conn->udpSocket->async_send(asio::buffer(datagram), asio::as_tuple(use_awaitable));
            }
        }
        // Cleared at the end so startDatagramWriter can start a new writer for later datagrams.
        conn->sendingDatagrams = false;
    }

    // Resolves and connects the local target; the error text, or empty on success. A frame of its own, so that
    // the resolver and timer are gone once the connection runs.
    static awaitable<std::string> connectLocal(std::shared_ptr<Impl> self, std::shared_ptr<LocalConnection> conn,
                                               std::string host, std::uint32_t port) {
        tcp::resolver resolver(self->strand);
        asio::steady_timer timer(self->strand);
        // One timer bounds resolve and connect together.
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
        // Created on the strand before connecting, so a close from the relay meanwhile can already
        // close it.
        conn->tcpSocket.emplace(self->strand);
        std::string failure = co_await connectLocal(self, conn, std::move(host), port);
        // Checked before the error, so a connection the relay already closed is not closed again
        // or reported.
        if (conn->closed) co_return;  // the relay closed the id or the tunnel ended meanwhile
        if (!failure.empty()) {
            logf("[PROXY] TCP failed to connect to {}: {}", conn->target, failure);
            self->closeLocal(conn, true);
            co_return;
        }
        wire::tunePeerSocket(*conn->tcpSocket);
        logf("[PROXY] New TCP connection [{}] to {}", conn->id, conn->target);
        // Marking it ready lets the channel writer send data that arrived during the connect.
        conn->ready = true;
        self->startChannelWriter(conn);

        auto error = co_await self->feedTcp(conn);
        if (error && !conn->closed) logf("[PROXY] TCP read error [{}]: {}", conn->id, error.message());
        // When the tunnel has ended, end already closed every connection.
        if (!self->ended()) self->closeLocal(conn, true);
    }

    static awaitable<void> runUdp(std::shared_ptr<Impl> self, std::shared_ptr<LocalConnection> conn, std::string host,
                                  std::uint32_t port) {
        {
            udp::resolver resolver(self->strand);
            // Resolved to IPv4 only, to match the IPv4 socket opened below.
            auto [rec, endpoints] = co_await resolver.async_resolve(udp::v4(), host, std::to_string(port),
                                                                    asio::as_tuple(use_awaitable));
            // The relay closed the id or the tunnel ended during the resolve.
            if (conn->closed) co_return;
            if (rec || endpoints.empty()) {
                logf("[PROXY] Failed to resolve UDP address {}: {}", conn->target, rec ? rec.message() : "no address");
                self->closeLocal(conn, true);
                co_return;
            }
            conn->udpSocket.emplace(self->strand);
            boost::system::error_code ec;
            conn->udpSocket->open(udp::v4(), ec);
            // The connected socket receives only from the target, and its sends need no address.
            if (!ec) conn->udpSocket->connect(*endpoints.begin(), ec);
            // Non-blocking so the direct send in deliverDatagram returns would_block instead of
            // waiting.
            if (!ec) conn->udpSocket->non_blocking(true, ec);
            if (ec) {
                logf("[PROXY] UDP failed to connect to {}: {}", conn->target, ec.message());
                self->closeLocal(conn, true);
                co_return;
            }
        }
        logf("[PROXY] New UDP connection [{}] to {}", conn->id, conn->target);
        conn->ready = true;
        self->startDatagramWriter(conn);

        // A raw pointer is enough: the coroutine holds conn until the feeding ends.
        LocalConnection* flow = conn.get();
        // A named route, not a temporary in the co_await: g++ 12 destroys such temporaries twice.
        wire::TunnelEnd::DatagramRoute route{
            .find = [flow](const udp::endpoint&) -> wire::Channel* {
                // Each datagram from the local server refreshes the flow's idle time used by the
                // flow cap.
                flow->lastActive = Clock::now();
                return flow;
            },
            .open = nullptr,
            .goOn = [flow] { return !flow->closed; },
            // A refused datagram (nothing listening yet) is not the end of the flow.
            .tolerate = [flow](const boost::system::error_code& ec) {
                return ec == asio::error::connection_refused && !flow->closed;
            }};
        // Every datagram from the socket is carried on this flow's connection id.
        auto error = co_await self->feedDatagrams(*conn->udpSocket, std::move(route));
        if (error && !conn->closed) logf("[PROXY] UDP read error [{}]: {}", conn->id, error.message());
        if (!self->ended()) self->closeLocal(conn, true);
    }
};

Tunnel::Tunnel(asio::io_context& io, std::shared_ptr<ssl::context> tls, RelayTrust trust, TunnelTiming timing)
    : impl_(std::make_shared<Impl>(io, std::move(tls), std::move(trust), timing)) {}

// Closes silently; the Impl lives on while its coroutines finish.
Tunnel::~Tunnel() { close(makeError("tunnel released"), true); }

std::uint64_t Tunnel::id() const { return impl_->id; }

std::uint64_t Tunnel::oversizedDatagramsDropped() const { return impl_->oversizedDatagramsDropped(); }

// Runs on the strand; the future is set when the text phase completes or fails.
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
    // The future is taken on the caller's thread before any strand work can set the value.
    auto future = impl_->result.get_future();
    auto impl = impl_;
    asio::post(impl->strand, [impl, configs = std::move(configs), onEnded = std::move(onEnded)]() mutable {
        // A tunnel that already ended answers start at once with an error instead of starting.
        if (impl->ended()) {
            impl->deliver(makeError("not connected to proxy"));
            return;
        }
        impl->onEnded = std::move(onEnded);
        // What begin throws ends the tunnel, which also settles the start future with that error.
        try {
            impl->begin(std::move(configs));
        } catch (const std::exception& e) {
            logf("[PROXY] Starting the tunnel failed: {}", e.what());
            impl->end(errorf("starting the tunnel failed: {}", e.what()));
        }
    });
    return future;
}

void Tunnel::close(Error reason, bool silent) {
    auto impl = impl_;
    asio::post(impl->strand, [impl, reason = std::move(reason), silent]() mutable {
        // The flag is set before end runs, so the handler is not called even if the tunnel was
        // started; if the tunnel already ended, nothing changes.
        if (silent) impl->silent = true;
        impl->end(std::move(reason));
    });
}

}  // namespace tarnwick
