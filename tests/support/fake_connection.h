/*
 * Test doubles for the connection layer's service API and its game source: each answer comes from
 * a public field or a setter, and most calls are appended to a log under one mutex, so a test
 * thread can read the log while the code under test runs. FakeConnectionApi returns most of its
 * fields as they were set. createToken, findAvailablePorts and sendSessionPing instead build
 * answers from their arguments and keep those arguments for later checks. FakeGameSource holds a
 * selection, profiles, defaults and a managed server behind setters, and records voice chat
 * writes. Every reader returns a copy taken under the lock.
 */
#pragma once
// The connection's service calls and game detection answered from fields, with the calls recorded.

#include "connection/connection_api.h"
#include "connection/game_source.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick::testing {

class FakeConnectionApi final : public ConnectionApi {
public:
    // What the calls answer; set before the code under test runs.
    bool isSignedIn = true;
    // Each call returns these by value, so one value answers every call until a test changes it;
    // an error set here is returned as it is.
    Result<std::vector<APIProxyInfo>> relayList = std::vector<APIProxyInfo>{};
    Result<std::vector<Token>> tokenList = std::vector<Token>{};
    // Free ports by protocol; each request takes up to its count of each protocol asked for.
    std::map<std::string, std::vector<int>> freePorts;
    // Left default-constructed, each Status answer lets its call succeed; set to an error, the
    // call returns that error but is still recorded.
    Status findPortsAnswer;
    Result<GetUserPlanResponse> plan = GetUserPlanResponse{};
    Status createAnswer;
    Result<APISessionsResponse> sessions = APISessionsResponse{};
    Status pingAnswer;

    // Not recorded in calls(), unlike the other service calls.
    bool signedIn() const override { return isSignedIn; }
    Result<std::vector<APIProxyInfo>> relays() override {
        record("relays");
        return relayList;
    }
    Result<std::vector<Token>> tokens() override {
        record("tokens");
        return tokenList;
    }
    Result<Token> createToken(const std::string& proxyID, const std::vector<PortSpec>& ports, int maxPorts,
                              const std::string& duration) override {
        std::lock_guard lock(mu_);
        calls_.push_back("createToken");
        // A failure leaves created() and the next ID untouched, though the call stays in calls().
        if (!createAnswer) return createAnswer.error();
        Token token;
        // IDs count up from 900 by the tokens created so far: the first is 900 with value
        // "new-900", the second 901.
        token.ID = 900 + static_cast<std::int64_t>(created_.size());
        token.TokenValue = "new-" + std::to_string(token.ID);
        token.ProxyID = proxyID;
        token.Ports = ports;
        token.MaxPorts = maxPorts;
        token.IsActive = true;
        created_.push_back({token, duration});
        return token;
    }
    Status deleteToken(std::int64_t tokenID) override {
        std::lock_guard lock(mu_);
        calls_.push_back("deleteToken");
        // Always succeeds, and every ID asked for is kept, repeats included.
        deleted_.push_back(tokenID);
        return {};
    }
    Result<APIFindAvailablePortsResponse> findAvailablePorts(const APIFindAvailablePortsRequest& request) override {
        std::lock_guard lock(mu_);
        calls_.push_back("findAvailablePorts");
        portRequests_.push_back(request);
        if (!findPortsAnswer) return findPortsAnswer.error();
        APIFindAvailablePortsResponse response;
        // Protocols are answered in request order, each with its first Count free ports: with
        // freePorts {"tcp": {25565, 25566, 25567}}, Count 2 and Protocols {"tcp", "udp"}, the
        // answer is tcp 25565 and 25566 and nothing for udp.
        for (const auto& protocol : request.Protocols) {
            // operator[] adds an empty entry for an unknown protocol, which then answers no ports.
            const auto& ports = freePorts[protocol];
            for (int i = 0; i < request.Count && i < static_cast<int>(ports.size()); ++i) {
                response.Ports.push_back({protocol, ports[i]});
            }
        }
        return response;
    }
    Result<GetUserPlanResponse> userPlan() override {
        record("userPlan");
        return plan;
    }
    Result<APISessionsResponse> activeSessions() override {
        record("activeSessions");
        return sessions;
    }
    Result<CreateSessionPingResponse> sendSessionPing(const CreateSessionPingRequest& request) override {
        std::lock_guard lock(mu_);
        calls_.push_back("sendSessionPing");
        // The request is kept even when pingAnswer makes the call fail.
        pings_.push_back(request);
        if (!pingAnswer) return pingAnswer.error();
        return CreateSessionPingResponse{true, std::nullopt};
    }
    Result<PortProbeJob> startPortProbe(const std::string& sessionID, const std::string& probeType) override {
        record("startPortProbe");
        // Every probe starts with the fixed ID "probe-1" and echoes the session ID and probe type.
        return PortProbeJob{"probe-1", sessionID, "", 0, "", probeType};
    }
    Result<PortProbeJob> portProbe(const std::string& probeID) override {
        record("portProbe");
        // Only the ID asked for is filled in.
        return PortProbeJob{probeID};
    }

    struct Created {
        Token token;
        std::string duration;
    };
    // Each reader copies under the lock, so later calls don't change a list already returned.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    std::vector<Created> created() const {
        std::lock_guard lock(mu_);
        return created_;
    }
    std::vector<std::int64_t> deleted() const {
        std::lock_guard lock(mu_);
        return deleted_;
    }
    std::vector<APIFindAvailablePortsRequest> portRequests() const {
        std::lock_guard lock(mu_);
        return portRequests_;
    }
    std::vector<CreateSessionPingRequest> pings() const {
        std::lock_guard lock(mu_);
        return pings_;
    }

private:
    void record(std::string call) {
        std::lock_guard lock(mu_);
        calls_.push_back(std::move(call));
    }
    // Guards the recorded lists; it is mutable so the const readers can lock it.
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
    std::vector<Created> created_;
    std::vector<std::int64_t> deleted_;
    std::vector<APIFindAvailablePortsRequest> portRequests_;
    std::vector<CreateSessionPingRequest> pings_;
};

// Every method locks mu_, so setters may run while the code under test reads.
class FakeGameSource final : public GameSource {
public:
    GameSelection selection() const override {
        std::lock_guard lock(mu_);
        return current_;
    }
    std::optional<CustomForwardProfile> customProfile(std::string_view id) const override {
        std::lock_guard lock(mu_);
        auto it = profiles_.find(std::string(id));
        if (it == profiles_.end()) return std::nullopt;
        return it->second;
    }
    std::optional<GameDefaults> defaults(std::string_view id) const override {
        std::lock_guard lock(mu_);
        auto it = defaults_.find(std::string(id));
        if (it == defaults_.end()) return std::nullopt;
        return it->second;
    }

    std::optional<ManagedServerExposure> runningManagedServer(std::string_view id) const override {
        std::lock_guard lock(mu_);
        // A managed server is reported only for the id "minecraft", and only after
        // setManagedServer gave one.
        if (!managed_ || id != "minecraft") return std::nullopt;
        return managed_;
    }
    // Const, yet it records each write in the mutable list; it answers voiceChatAnswer_, which is
    // false until answerVoiceChat.
    Result<bool> configureExternalVoiceChat(const std::string& folder,
                                            const QuickConnectAddress& address) const override {
        std::lock_guard lock(mu_);
        voiceChatWrites_.push_back({folder, address});
        return voiceChatAnswer_;
    }

    // Replaces the whole selection, lastStatus included, so setStatus must come after it.
    void set(GameSelection selection) {
        std::lock_guard lock(mu_);
        current_ = std::move(selection);
    }
    void setManagedServer(std::optional<ManagedServerExposure> managed) {
        std::lock_guard lock(mu_);
        managed_ = std::move(managed);
    }
    void answerVoiceChat(Result<bool> answer) {
        std::lock_guard lock(mu_);
        voiceChatAnswer_ = std::move(answer);
    }
    struct VoiceChatWrite {
        std::string folder;
        QuickConnectAddress address;
    };
    std::vector<VoiceChatWrite> voiceChatWrites() const {
        std::lock_guard lock(mu_);
        return voiceChatWrites_;
    }
    void setStatus(std::optional<GameStatusEvent> status) {
        std::lock_guard lock(mu_);
        current_.lastStatus = std::move(status);
    }
    void addProfile(CustomForwardProfile profile) {
        std::lock_guard lock(mu_);
        // Keyed by the profile's ID; adding the same ID again replaces the old profile.
        profiles_[profile.ID] = std::move(profile);
    }
    // A repeated id likewise replaces its defaults.
    void addDefaults(std::string id, GameDefaults defaults) {
        std::lock_guard lock(mu_);
        defaults_[std::move(id)] = std::move(defaults);
    }

private:
    mutable std::mutex mu_;
    GameSelection current_{"minecraft", std::nullopt, 0};
    std::map<std::string, CustomForwardProfile> profiles_;
    std::map<std::string, GameDefaults> defaults_;
    std::optional<ManagedServerExposure> managed_;
    Result<bool> voiceChatAnswer_ = false;
    mutable std::vector<VoiceChatWrite> voiceChatWrites_;
};

}  // namespace tarnwick::testing
