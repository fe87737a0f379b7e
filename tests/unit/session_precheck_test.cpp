// The check before a tunnel opens: only an active session of another client on the token's relay and port blocks.

#include "connection/session_precheck.h"
#include "support/fake_connection.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The caller's own client fields. They match what session() fills in, so an unchanged session()
// stands for our own client.
const std::map<std::string, std::string> ours = {{"client_name", "Tarnwick Client"}, {"client_type", "gui"},
                                                 {"client_os", "linux"},            {"client_arch", "amd64"},
                                                 {"client_purpose", "java"},        {"client_version", "1.4.2"}};

// Builds an active session by default, carrying the same client fields as `ours`.
APISession session(std::string relay, int port, std::string status = "active") {
    APISession s;
    s.SessionID = "sess-1";
    s.ProxyID = std::move(relay);
    s.Port = port;
    s.Status = std::move(status);
    s.ClientName = "Tarnwick Client";
    s.ClientType = "gui";
    s.ClientOS = "linux";
    s.ClientArch = "amd64";
    s.ClientPurpose = "java";
    s.ClientVersion = "1.4.2";
    return s;
}

// A different purpose makes the session another client's.
APISession withPurpose(APISession s, std::string purpose) {
    s.ClientPurpose = std::move(purpose);
    return s;
}

// Clears OS and arch. The test shows such a session blocks, so it is treated as another client's
// even though its other fields match.
APISession sparse(APISession s) {
    s.ClientOS.clear();
    s.ClientArch.clear();
    return s;
}

struct PrecheckCase {
    std::string name;
    bool signedIn = true;
    Result<std::vector<Token>> tokens;
    Result<APISessionsResponse> sessions;
    bool blocked = false;
};

// The token covers relay-1 ports 30001 and 30002. Being signed out, an unreadable token or session
// list, or a token not in the user's list all let the tunnel open. Only an active session on
// relay-1 at one of those ports, from another client, blocks.
TEST(SessionPrecheck, OnlyAnotherClientsActiveSessionBlocks) {
    Token mine;
    mine.ID = 5;
    mine.TokenValue = "tunnel-token";
    mine.ProxyID = "relay-1";
    mine.Ports = {{"tcp", 30001}, {"udp", 30002}};
    const std::vector<Token> tokens = {mine};
    auto listed = [](std::vector<APISession> sessions) { return APISessionsResponse{std::move(sessions)}; };
    for (const auto& c : std::vector<PrecheckCase>{
             {"nobody signed in", false, tokens, listed({withPurpose(session("relay-1", 30001), "cs2")}), false},
             {"the tokens cannot be read", true, Result<std::vector<Token>>(makeError("down")),
              listed({withPurpose(session("relay-1", 30001), "cs2")}), false},
             {"the token is not the user's", true, std::vector<Token>{},
              listed({withPurpose(session("relay-1", 30001), "cs2")}), false},
             {"the sessions cannot be read", true, tokens, Result<APISessionsResponse>(makeError("down")), false},
             {"our own session again", true, tokens, listed({session("relay-1", 30002)}), false},
             {"another purpose on the same port", true, tokens, listed({withPurpose(session("relay-1", 30002), "cs2")}),
              true},
             {"too little known of the other client", true, tokens, listed({sparse(session("relay-1", 30001))}), true},
             {"another relay", true, tokens, listed({withPurpose(session("relay-2", 30001), "cs2")}), false},
             {"another port", true, tokens, listed({withPurpose(session("relay-1", 30003), "cs2")}), false},
             {"a closed session", true, tokens, listed({withPurpose(session("relay-1", 30001, "closed"), "cs2")}), false},
         }) {
        SCOPED_TRACE(c.name);
        testing::FakeConnectionApi api;
        api.isSignedIn = c.signedIn;
        api.tokenList = c.tokens;
        api.sessions = c.sessions;
        // The localizer echoes the key in angle brackets, so the expected error text reveals
        // exactly which message key was used.
        Localize localize = [](std::string_view key, const TranslationParams&) { return "<" + std::string(key) + ">"; };
        auto allowed = ensureSessionNotActiveOnAnotherDevice(api, "tunnel-token", ours, localize);
        if (c.blocked) {
            // A blocking session yields the code "SESSION_ALREADY_ACTIVE" followed by the
            // localized message.
            EXPECT_EQ(allowed.errorText(), "SESSION_ALREADY_ACTIVE: <connect.session_already_active>");
        } else {
            EXPECT_TRUE(allowed) << allowed.errorText();
        }
    }
}

}  // namespace
}  // namespace tarnwick
