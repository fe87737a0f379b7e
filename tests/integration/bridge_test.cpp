// The interface bridge on loopback: who gets the page and the socket, calls of App's operations, error answers
// and events, as a page in a browser would see them.

#include "bridge/bridge_server.h"
#include "bridge/interface_files.h"
#include "bridge/operation_table.h"
#include "core/net/io_runtime.h"
#include "platform/headless_shell.h"
#include "support/app_fixture.h"
#include "support/bridge_client.h"
#include "support/tarnwickd.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace tarnwick {
namespace {

using testing::BridgeSocket;
using testing::Headers;
using testing::httpRequest;

// What the page has after opening its address: the session cookie from the handover, its origin, and the secret
// it offers as the WebSocket's key.
Headers pageHeaders(int port, const std::string& pageURL, const std::string& originHost = "127.0.0.1") {
    std::string secret = pageURL.substr(pageURL.find("?secret=") + 8);
    std::string setCookie = httpRequest(port, "/?secret=" + secret).header("Set-Cookie");
    return {{"Cookie", setCookie.substr(0, setCookie.find(';'))},
            {"Origin", "http://" + originHost + ":" + std::to_string(port)},
            {"Sec-WebSocket-Protocol", "tarnwick, tarnwick-secret." + secret}};
}

// A bridge on an App of the test fixtures.
class BridgeTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so `fixture` exists before `newApp()` is called on
    // it and is destroyed after `app` and `server`; moving `fixture` below `app` would call into
    // an unbuilt fixture.
    BridgeTest() : app(fixture.newApp()) {
        // The server runs on the App's own I/O context and dispatches each call through the
        // operation table built from that same App, so a call reaches the App the test holds.
        auto started = bridge::BridgeServer::start(app->io().io(), bridge::appOperations(*app));
        EXPECT_TRUE(started) << started.errorText();
        server = std::move(*started);
        // The port is kept as text because the tests splice it into Host and Origin values and
        // into the cookie name "tarnwick_bridge_<port>".
        port = std::to_string(server->port());
        std::string url = server->pageURL();
        // The secret is whatever follows "?secret=" (8 characters long) in the page address, e.g.
        // ".../?secret=abc" gives "abc".
        secret = url.substr(url.find("?secret=") + 8);
        // The handover is done once, here, so every test starts with a session cookie already
        // issued; only the "NAME=VALUE" part before the first ';' is kept, as a browser would send
        // it back.
        auto handOver = httpRequest(server->port(), "/?secret=" + secret);
        std::string setCookie = handOver.header("Set-Cookie");
        cookie = {"Cookie", setCookie.substr(0, setCookie.find(';'))};
        origin = {"Origin", "http://127.0.0.1:" + port};
        // These three headers are what `openSocket` sends; the refusal tests drop or replace one
        // of them at a time.
        key = {"Sec-WebSocket-Protocol", "tarnwick, tarnwick-secret." + secret};
    }

    std::unique_ptr<BridgeSocket> openSocket() {
        // The socket carries all three page headers, so a failure here means the server refused a
        // page that did everything right.
        auto socket = BridgeSocket::open(server->port(), {cookie, origin, key});
        EXPECT_TRUE(socket) << socket.errorText();
        // A refused open records a test failure and yields null, so callers must check the pointer
        // before use, as the tests do with ASSERT_TRUE.
        return socket ? std::move(*socket) : nullptr;
    }

    testing::AppFixture fixture;
    std::unique_ptr<App> app;
    std::unique_ptr<bridge::BridgeServer> server;
    std::string port, secret;
    // Each is a header pair ready for `Headers`: `cookie` holds "Cookie" with "NAME=VALUE",
    // `origin` the loopback origin on this port, `key` the subprotocol offer that carries the
    // secret.
    std::pair<std::string, std::string> cookie, origin, key;
};

TEST_F(BridgeTest, ServesThePageOnlyToTheHolderOfTheSecret) {
    struct Refused {
        std::string what;
        std::string target;
        Headers headers;
    };
    const std::string zeros(64, '0');
    const std::vector<Refused> refused = {
        {"no cookie", "/", {}},
        {"a wrong secret", "/?secret=" + zeros, {}},
        {"a wrong cookie", "/", {{"Cookie", "tarnwick_bridge_" + port + "=" + zeros}}},
        {"the secret as the cookie", "/", {{"Cookie", "tarnwick_bridge_" + port + "=" + secret}}},
        {"the cookie of another port", "/", {{"Cookie", "tarnwick_bridge_1=" + cookie.second.substr(cookie.second.find('=') + 1)}}},
        {"a foreign host", "/", {{"Host", "evil.example:" + port}, cookie}},
        {"another port in Host", "/", {{"Host", "127.0.0.1:1"}, cookie}},
        {"the secret for a foreign host", "/?secret=" + secret, {{"Host", "evil.example:" + port}}},
        {"a foreign origin", "/", {{"Origin", "http://evil.example"}, cookie}},
        {"the origin of another port", "/assets/app.js", {{"Origin", "http://127.0.0.1:1"}, cookie}},
    };
    // Every refused request must get 403, no Set-Cookie, and a short body, so a refusal neither
    // issues a session nor carries the page.
    for (const auto& request : refused) {
        auto answer = httpRequest(server->port(), request.target, request.headers);
        EXPECT_EQ(answer.status, 403) << request.what;
        EXPECT_EQ(answer.header("Set-Cookie"), "") << request.what;
        // The 64-byte bound is what rules out the page itself being sent along with the refusal.
        EXPECT_LT(answer.body.size(), 64u) << request.what;
    }

    // The first address hands over a session cookie of its own (never the secret) and sends the page to "/" with
    // the secret in the fragment, which only the page sees.
    auto handOver = httpRequest(server->port(), "/?secret=" + secret);
    // 303 moves the browser to "/#<secret>"; a fragment is not sent in later requests, so the
    // secret is not sent over HTTP again.
    EXPECT_EQ(handOver.status, 303);
    EXPECT_EQ(handOver.header("Location"), "/#" + secret);
    // `cookie.second` came from the constructor's handover, so a second handover with the same
    // secret must issue the very same cookie value, with HttpOnly, SameSite=Strict and Path=/.
    EXPECT_EQ(handOver.header("Set-Cookie"), cookie.second + "; HttpOnly; SameSite=Strict; Path=/");
    EXPECT_EQ(handOver.header("Set-Cookie").find(secret), std::string::npos);

    // The embedded file for "/" is the page that every admitted view must be answered with, byte
    // for byte.
    const auto* index = bridge::findInterfaceFile(bridge::embeddedInterfaceFiles(), "/");
    ASSERT_NE(index, nullptr);
    struct Admitted {
        std::string target;
        Headers headers;
        int status;
    };
    const std::vector<Admitted> admitted = {
        {"/", {cookie}, 200},
        {"/", {{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}, cookie}, 200},
        {"/servers/minecraft", {cookie, origin}, 200},  // a view of the single-page interface
        {"/assets/missing.js", {cookie}, 404},
    };
    for (const auto& request : admitted) {
        auto answer = httpRequest(server->port(), request.target, request.headers);
        EXPECT_EQ(answer.status, request.status) << request.target;
        // Only 200 answers carry the page, so only those are compared with the index bytes and
        // headers.
        if (request.status != 200) continue;
        EXPECT_EQ(answer.body, index->bytes) << request.target;
        EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(answer.header("Cache-Control"), "no-store");
    }
}

TEST_F(BridgeTest, UpgradesOnlyThePagesOwnSocket) {
    struct Attempt {
        std::string what;
        Headers headers;
        std::string target;
        std::string status;
    };
    // Each attempt lacks or spoils exactly one of cookie, origin, key or Host, or uses another
    // path; the failure text must begin with the HTTP status the server refused with.
    const std::vector<Attempt> attempts = {
        {"no origin", {cookie, key}, "/bridge", "status 403"},
        {"a foreign origin", {cookie, key, {"Origin", "http://evil.example"}}, "/bridge", "status 403"},
        {"no cookie", {origin, key}, "/bridge", "status 403"},
        {"the cookie without the key", {cookie, origin}, "/bridge", "status 403"},
        {"a wrong key", {cookie, origin, {"Sec-WebSocket-Protocol", "tarnwick, tarnwick-secret." + std::string(64, '0')}},
         "/bridge", "status 403"},
        {"a foreign host", {cookie, origin, key, {"Host", "evil.example:" + port}}, "/bridge", "status 403"},
        {"another path", {cookie, origin, key}, "/other", "status 404"},
    };
    for (const auto& attempt : attempts) {
        auto socket = BridgeSocket::open(server->port(), attempt.headers, attempt.target);
        ASSERT_FALSE(socket) << attempt.what;
        // `starts_with` is used because the error text may continue after the status.
        EXPECT_TRUE(socket.errorText().starts_with(attempt.status)) << attempt.what << ": " << socket.errorText();
    }
    // With all three headers right, the same server does upgrade, so the refusals above are down
    // to the one spoiled header.
    EXPECT_TRUE(openSocket());
}

TEST_F(BridgeTest, CallsOperationsAndAnswersEveryMistakeOnTheSameSocket) {
    auto socket = openSocket();
    ASSERT_TRUE(socket);
    // "1.4.2" is the version reported by the fixture's App; the answer echoes the request's id.
    EXPECT_EQ(socket->call(R"({"id":1,"op":"GetAppVersion","args":[]})"), R"({"id":1,"result":"1.4.2"})");

    // A message without "args" still calls the operation, and a string id comes back as a string.
    // Argument errors name the 1-based position and the parameter. A message with no usable id is
    // answered with "id":null. 200000 nested '[' gets the same "not JSON" answer as plain text.
    const std::vector<std::pair<std::string, std::string>> exchanges = {
        {R"({"id":"s","op":"GetSelectedGame"})", R"({"id":"s","result":"minecraft"})"},
        {R"({"id":2,"op":"Nope","args":[]})", R"({"id":2,"error":"unknown operation \"Nope\""})"},
        {R"({"id":3,"op":"Login","args":[7,"pw"]})",
         R"({"id":3,"error":"Login: argument 1 (email) must be a string"})"},
        {R"({"id":4,"op":"Login","args":["a@example.test"]})",
         R"({"id":4,"error":"Login: takes 2 arguments (email, password), got 1"})"},
        {R"({"id":5,"op":"DeleteToken","args":[1.5]})",
         R"({"id":5,"error":"DeleteToken: argument 1 (tokenId) must be a whole number"})"},
        {R"({"id":6,"op":"QuickConnectMinecraftWithOptions","args":[{"proxyId":3}]})",
         R"({"id":6,"error":"QuickConnectMinecraftWithOptions: argument 1 (options) is invalid: \"proxyId\" must be a string"})"},
        {R"({"id":7,"op":"SaveUpdateSettings","args":[{"autoCheckEnabled":"yes"}]})",
         R"({"id":7,"error":"SaveUpdateSettings: argument 1 (settings) is invalid: field \"autoCheckEnabled\": expected boolean, got string"})"},
        // The operation's own error text.
        {R"({"id":8,"op":"GetTokens","args":[]})", R"({"id":8,"error":"not authenticated"})"},
        {R"({"id":9,"op":"GetAppVersion","args":{}})", R"({"id":9,"error":"GetAppVersion: \"args\" must be an array"})"},
        {R"({"op":"GetAppVersion"})", R"({"id":null,"error":"malformed message: \"id\" must be a number or a string"})"},
        {"not json", R"({"id":null,"error":"malformed message: not JSON"})"},
        {std::string(200000, '['), R"({"id":null,"error":"malformed message: not JSON"})"},
    };
    // `call` sends one text frame and waits for its reply; because each message is sent only after
    // the previous answer, the replies line up with the table.
    for (const auto& [message, answer] : exchanges) EXPECT_EQ(socket->call(message), answer) << message;

    // A binary frame is answered with an error rather than closing the socket, and the call after
    // it proves the socket still works.
    ASSERT_TRUE(socket->sendBinary("\x01\x02"));
    EXPECT_EQ(socket->receive(), R"({"id":null,"error":"malformed message: expected text"})");
    EXPECT_EQ(socket->call(R"({"id":10,"op":"GetAppVersion","args":[]})"), R"({"id":10,"result":"1.4.2"})");

    // A message over the limit (4 MB) closes only the socket that sent it.
    auto flooding = openSocket();
    ASSERT_TRUE(flooding);
    // 5 * 1024 * 1024 = 5242880 bytes, above the 4 MB limit, so the server must drop this
    // connection.
    flooding->sendText(std::string(5 * 1024 * 1024, ' '));
    // `receive` is empty once the server has closed the socket.
    EXPECT_FALSE(flooding->receive());
    // The first socket, opened before the flood, still answers, so the close hit only the sender.
    EXPECT_EQ(socket->call(R"({"id":11,"op":"GetAppVersion","args":[]})"), R"({"id":11,"result":"1.4.2"})");
}

TEST_F(BridgeTest, EventsReachEveryOpenPage) {
    auto first = openSocket();
    auto second = openSocket();
    ASSERT_TRUE(first && second);
    // An answer means the socket is registered for events.
    ASSERT_TRUE(first->call(R"({"id":1,"op":"GetAppVersion"})"));
    ASSERT_TRUE(second->call(R"({"id":1,"op":"GetAppVersion"})"));

    // The shell emits into the server's event sink, the same path the App's own events take.
    HeadlessShell shell(server->events(), fixedEnvironment({}));
    shell.emitEvent("game:status", Json{{"isRunning", true}, {"gameId", "rust"}});
    // The payload keys come out sorted ("gameId" before "isRunning") although they were given the
    // other way round.
    const std::string expected = R"({"event":"game:status","payload":{"gameId":"rust","isRunning":true}})";
    EXPECT_EQ(first->receive(), expected);
    EXPECT_EQ(second->receive(), expected);
}

// Calls run on workers, several at once, and a page that leaves while its calls run takes nothing down.
TEST(BridgeCalls, RunAtOnceAndOutliveAPageThatLeaves) {
    IoRuntime runtime;
    std::mutex mu;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;
    // `blocked` is atomic because `waitUntil` reads it without holding `mu`.
    std::atomic<bool> blocked{false};
    auto handler = [&](std::string_view op, const Json&) -> Result<OrderedJson> {
        // Every call takes `mu`; `wait_for` releases it while waiting, which is what lets a second
        // call enter at the same time.
        std::unique_lock lock(mu);
        if (op == "Pair") {
            // Answers "together" only when another call is inside at the same time.
            ++waiting;
            changed.notify_all();
            // Each "Pair" call waits up to 10 s for a second one. If calls ran one after another,
            // the first would time out and answer "alone", so two "together" answers prove two
            // workers ran at once.
            bool together = changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting >= 2; });
            return OrderedJson(together ? "together" : "alone");
        }
        if (op == "Block") {
            // `blocked` is set before waiting, so the test knows the call is inside the handler
            // when the page leaves.
            blocked = true;
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        }
        // Any other operation answers with its own name, e.g. "Echo" gives "Echo".
        return OrderedJson(std::string(op));
    };
    // The server is started on a bare handler instead of App operations, so the test controls when
    // each call returns.
    auto started = bridge::BridgeServer::start(runtime.io(), handler);
    ASSERT_TRUE(started) << started.errorText();
    auto& server = **started;
    // `pageHeaders` does a handover of its own against this server.
    Headers headers = pageHeaders(server.port(), server.pageURL());

    auto pair = BridgeSocket::open(server.port(), headers);
    ASSERT_TRUE(pair) << pair.errorText();
    ASSERT_TRUE((*pair)->sendText(R"({"id":1,"op":"Pair"})"));
    ASSERT_TRUE((*pair)->sendText(R"({"id":2,"op":"Pair"})"));
    // A set because the two answers may arrive in either order; `value_or("")` turns a missing
    // answer into an empty string that fails the comparison.
    std::set<std::string> answers = {(*pair)->receive().value_or(""), (*pair)->receive().value_or("")};
    EXPECT_EQ(answers, (std::set<std::string>{R"({"id":1,"result":"together"})", R"({"id":2,"result":"together"})"}));

    {
        // The socket is destroyed at the end of this block while its "Block" call is still waiting
        // in the handler: the page has left mid-call.
        auto leaving = BridgeSocket::open(server.port(), headers);
        ASSERT_TRUE(leaving) << leaving.errorText();
        ASSERT_TRUE((*leaving)->sendText(R"({"id":1,"op":"Block"})"));
        ASSERT_TRUE(testing::waitUntil([&] { return blocked.load(); }));
    }
    {
        // `released` is set under `mu` so the waiting call's predicate cannot miss the change.
        std::lock_guard lock(mu);
        released = true;
    }
    // This wakes the "Block" call, whose answer now has no socket to go to.
    changed.notify_all();
    // A new page opened after that must still be served, so the orphaned answer took nothing down.
    auto next = BridgeSocket::open(server.port(), headers);
    ASSERT_TRUE(next) << next.errorText();
    EXPECT_EQ((*next)->call(R"({"id":1,"op":"Echo"})"), R"({"id":1,"result":"Echo"})");
    server.stop();
}

// Signed in through the bridge, the page sees the user, its state and tokens, and never a token's value.
TEST(BridgeSecrets, NoTokenValueCrossesTheBridge) {
    testing::Tarnwickd service(testing::TarnwickdOptions{1, true});
    // API_BASE_URL points the App at the local service, and its client factory is used for the
    // App's requests.
    testing::AppFixture fixture({{"API_BASE_URL", service.api()}}, service.clientFactory());
    auto app = fixture.newApp();
    auto started = bridge::BridgeServer::start(app->io().io(), bridge::appOperations(*app));
    ASSERT_TRUE(started) << started.errorText();
    auto& server = **started;
    // The page is opened under "localhost", which the bridge admits like 127.0.0.1.
    auto socket = BridgeSocket::open(server.port(), pageHeaders(server.port(), server.pageURL(), "localhost"));
    ASSERT_TRUE(socket) << socket.errorText();

    // The demo user's e-mail and password come from the service's ready report.
    std::string email = service.ready()["demoUser"]["email"].get<std::string>();
    Json login{{"id", 1}, {"op", "Login"}, {"args", {email, service.ready()["demoUser"]["password"]}}};
    std::vector<std::string> answers;
    // Every raw answer is kept in `answers` so all of them can be searched for secret values at
    // the end; an answer that is not JSON parses to a null `Json`.
    auto call = [&](const Json& message) {
        auto answer = (*socket)->call(message.dump());
        answers.push_back(answer.value_or(""));
        auto parsed = parseJson(answers.back());
        return parsed ? *parsed : Json();
    };
    Json signedIn = call(login);
    EXPECT_EQ(signedIn["result"]["user"]["email"], email) << signedIn;
    // The result must hold exactly one key, the user, so no token field can ride along.
    EXPECT_EQ(signedIn["result"].size(), 1u) << signedIn;  // the user, nothing else

    Json state = call({{"id", 2}, {"op", "GetState"}});
    EXPECT_EQ(state["result"]["loggedIn"], true) << state;
    EXPECT_FALSE(state["result"].contains("accessToken")) << state;

    Json created = call({{"id", 3}, {"op", "CreateToken"},
                         {"args", {"relay-1", Json::array({{{"protocol", "tcp"}, {"port", 0}}}), 1, "24h"}}});
    // The answer to CreateToken must be an object with a positive id and no "token" key.
    ASSERT_TRUE(created["result"].is_object()) << created;
    EXPECT_GT(created["result"]["id"].get<std::int64_t>(), 0);
    EXPECT_FALSE(created["result"].contains("token")) << created;
    // The demo user also holds the demo tunnel's token.
    Json listed = call({{"id", 4}, {"op", "GetTokens"}});
    // Two tokens: the one just created and the demo tunnel's.
    ASSERT_EQ(listed["result"].size(), 2u) << listed;
    for (const auto& token : listed["result"]) EXPECT_FALSE(token.contains("token")) << listed;

    // The App is read directly to get the real secret values that must never have crossed the
    // bridge.
    auto tokens = app->GetTokens();
    ASSERT_TRUE(tokens && tokens->size() == 2);
    std::vector<std::string> secrets = {app->state().GetAccessToken(), app->state().GetRefreshToken(),
                                        tokens->at(0).TokenValue, tokens->at(1).TokenValue};
    for (const auto& value : secrets) {
        // A value of 8 characters or fewer fails here first; an empty value would otherwise be
        // "found" at position 0 in every answer and make the search meaningless.
        ASSERT_GT(value.size(), 8u);
        // No answer may contain any access, refresh or token value anywhere in its raw text.
        for (const auto& answer : answers) EXPECT_EQ(answer.find(value), std::string::npos) << answer;
    }
    server.stop();
}

}  // namespace
}  // namespace tarnwick
