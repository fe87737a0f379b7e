// Browser sign-in end to end: the client's callback server, a scripted browser, and tarnwickd's sign-in page.

#include "core/curl_http_client.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "platform/open_url.h"
#include "support/tarnwickd.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include <mutex>
#include <thread>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// What the scripted browser saw: the pages the client's callback server answered.
struct Visit {
    // 0 means the request itself failed, e.g. nothing was listening; `body` then holds the
    // client's error text instead of a page.
    int status = 0;
    std::string body;
};

class BrowserLoginTest : public ::testing::Test {
protected:
    BrowserLoginTest()
        : service(testing::TarnwickdOptions{1, false, "eu", "DE", {"127.0.0.2:0:0"}, 5000, {"--google-email", "g.player@example.test"}}),
          fixture({{"API_BASE_URL", service.api()}}, service.clientFactory()) {
        // The browser opens at once, and the App waits up to 20 s for the callback unless a test
        // shortens it.
        fixture.env.browserLoginTiming.openDelay = 0ms;
        fixture.env.browserLoginTiming.callbackTimeout = 20s;
    }

    // Browser threads are joined here too, so none outlives `service`, `mu` or `visits` when a
    // test stops early on a failed ASSERT.
    ~BrowserLoginTest() override {
        for (auto& thread : browsers) thread.join();
    }

    // A browser that fetches the start page without following its redirect, then runs `steps` with the address
    // the service redirected to.
    void scriptBrowser(std::function<void(const std::string& location)> steps) {
        // The App's browser opener is replaced: it records the URL and starts a thread, then
        // returns success at once so the App goes on to wait for its callback.
        fixture.env.openBrowser = [this, steps](const std::string& url) -> Status {
            openedURLs.push_back(url);
            browsers.emplace_back([this, url, steps] {
                auto start = service.client()->send(HttpRequest{"GET", url});
                // A 302 from the service passes its Location (the callback address with code and
                // state) to `steps`; any other answer passes an empty string.
                steps(start && start->status == 302 ? start->header("Location") : std::string());
            });
            return {};
        };
    }

    Visit visit(const std::string& url, HttpHeaders headers = {}) {
        // Each visit uses its own curl client with a 10 s timeout rather than the service's
        // client.
        auto response = makeCurlHttpClient(HttpClientOptions{10s, ""})->send(HttpRequest{"GET", url, std::move(headers)});
        Visit seen{response ? response->status : 0, response ? response->body : response.errorText()};
        // Browser threads call `visit` concurrently, so `visits` is guarded.
        std::lock_guard lock(mu);
        visits.push_back(seen);
        return seen;
    }

    std::string callbackBase(const std::string& location) { return location.substr(0, location.find('?')); }

    // The value of `key` in a URL's query; empty when absent.
    static std::string queryValue(const std::string& url, const std::string& key) {
        // "?key=" is tried first, then "&key=", so "state" never matches inside another name.
        auto at = url.find("?" + key + "=");
        if (at == std::string::npos) at = url.find("&" + key + "=");
        if (at == std::string::npos) return "";
        // Skips the separator and '=' (key length + 2). With "...?code=ab&state=s", "&state=" is
        // found and the position moves to "s"; with no later '&', `substr` runs to the end.
        at += key.size() + 2;
        return url.substr(at, url.find('&', at) - at);
    }

    // A code the service gave someone else: a sign-in of another account sent to this very callback address, with
    // its own state or none.
    std::string foreignCode(const std::string& location, const std::string& state) {
        std::string base = callbackBase(location);
        base.pop_back();  // the trailing "/"
        // Only ':' and '/' are encoded, enough for a loopback address with a port.
        std::string url = service.api() + "/api/v1/auth/google/desktop?redirect_uri=" +
                          std::regex_replace(std::regex_replace(base, std::regex(":"), "%3A"), std::regex("/"), "%2F") +
                          "&login_hint=intruder%40example.test";
        if (!state.empty()) url += "&state=" + state;
        auto start = service.client()->send(HttpRequest{"GET", url});
        // The code is read from the service's redirect; empty when the start request failed or
        // gave no code.
        return start ? queryValue(start->header("Location"), "code") : "";
    }

    testing::Tarnwickd service;
    testing::AppFixture fixture;
    std::vector<std::string> openedURLs;
    std::vector<std::thread> browsers;
    std::mutex mu;
    std::vector<Visit> visits;
};

TEST_F(BrowserLoginTest, TheCodeFromTheServiceSignsTheUserInOnce) {
    testing::LogCapture log;
    scriptBrowser([this](const std::string& location) {
        // `callbackBase` keeps the trailing '/', so this visits ".../favicon.ico", which the
        // callback server answers with 404 and keeps waiting.
        visit(callbackBase(location) + "favicon.ico");  // not the callback path: ignored
        visit(location);
        // The first callback ends the wait and the server stops listening, so this visit fails to
        // connect and records status 0.
        visit(location);  // the server is gone once the first callback was answered
    });
    auto app = fixture.newApp();
    auto result = app->CompleteGoogleLogin();
    ASSERT_TRUE(result) << result.errorText();
    EXPECT_TRUE(result->Success) << result->Error;
    ASSERT_TRUE(result->UserRecord);
    EXPECT_EQ(result->UserRecord->Email, "g.player@example.test");
    EXPECT_EQ(app->GetState().Email, "g.player@example.test");
    // GetTokens succeeds only with an access token the service accepts.
    EXPECT_TRUE(app->GetTokens());  // the access token works

    ASSERT_EQ(openedURLs.size(), 1u);
    // The start address must name the loopback callback, encoded, as its redirect_uri.
    EXPECT_TRUE(openedURLs[0].starts_with(service.api() + "/api/v1/auth/google/desktop?redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
    // The browser thread may still be visiting after the App returns, so it is joined before
    // `visits` is read.
    for (auto& thread : browsers) thread.join();
    browsers.clear();
    ASSERT_EQ(visits.size(), 3u);
    EXPECT_EQ(visits[0].status, 404);
    EXPECT_EQ(visits[1].status, 200);
    EXPECT_NE(visits[1].body.find("Authorization successful"), std::string::npos);
    EXPECT_EQ(visits[2].status, 0);
    // The log must never contain "code=", so the one-time code is not written out.
    EXPECT_FALSE(log.contains("code=")) << log.joined();
}

TEST_F(BrowserLoginTest, OnlyTheCallbackOfThisSignInIsTakenAndTheOthersLeaveItWaiting) {
    std::string ownState;
    scriptBrowser([this, &ownState](const std::string& location) {
        ownState = queryValue(location, "state");
        std::string base = callbackBase(location);
        std::string port = base.substr(base.rfind(':') + 1, base.size() - base.rfind(':') - 2);
        std::string own = base + "?code=" + queryValue(location, "code") + "&state=" + ownState;
        visit(own, {{"Host", "attacker.example:" + port}});  // a page that rebinds its own name to 127.0.0.1
        visit(own, {{"Host", "localhost:" + port}});
        // A real code for another account, carrying a state that is not this sign-in's, is refused
        // with 400.
        visit(base + "?code=" + foreignCode(location, "their-state") + "&state=their-state");
        visit(base + "?error=access_denied&state=their-state");
        // Only this sign-in's own redirect, visited last, signs in.
        visit(location);
    });
    auto app = fixture.newApp();
    auto result = app->CompleteGoogleLogin();
    ASSERT_TRUE(result) << result.errorText();
    EXPECT_TRUE(result->Success) << result->Error;
    EXPECT_EQ(app->GetState().Email, "g.player@example.test");
    for (auto& thread : browsers) thread.join();
    browsers.clear();

    // The start page carried this sign-in's state, and the service passed it back.
    ASSERT_EQ(openedURLs.size(), 1u);
    // The state the App put in the start address is 48 characters long and is exactly what came
    // back in the redirect.
    EXPECT_EQ(queryValue(openedURLs[0], "state").size(), 48u) << openedURLs[0];
    EXPECT_EQ(queryValue(openedURLs[0], "state"), ownState);
    std::vector<int> statuses;
    for (const auto& seen : visits) statuses.push_back(seen.status);
    // Each refused visit left the sign-in waiting, so the last visit could still complete it with
    // 200.
    EXPECT_EQ(statuses, (std::vector<int>{421, 421, 400, 400, 200}));
}

TEST_F(BrowserLoginTest, ACodeFromAnotherSignInWithoutAStateSignsNobodyIn) {
    scriptBrowser([this](const std::string& location) {
        // With no state, the callback server passes the code on, and the service refuses it
        // because the code was issued without a state while the App's exchange carries one.
        visit(callbackBase(location) + "?code=" + foreignCode(location, ""));
    });
    auto app = fixture.newApp();
    auto result = app->CompleteGoogleLogin();
    ASSERT_TRUE(result) << result.errorText();
    EXPECT_FALSE(result->Success);
    EXPECT_TRUE(result->Error.starts_with("google auth failed with status 400: ")) << result->Error;
    EXPECT_FALSE(app->GetState().LoggedIn);
    // Nobody is signed in, and above all not the other account.
    EXPECT_NE(app->GetState().Email, "intruder@example.test");
}

TEST_F(BrowserLoginTest, FailuresEndTheSignInWithTheirPages) {
    struct Case {
        std::string name;
        std::function<std::string(const std::string& location)> callback;
        int status;
        std::string page;
        std::string error;
    };
    // The provider's error text is carried raw into the App's error ("access_denied<b>"), a
    // missing code gives 400, and a code the service rejects gives a 500 page whose error starts
    // with the service's 400.
    std::vector<Case> cases = {
        {"provider error", [this](const std::string& l) { return callbackBase(l) + "?error=access_denied%3Cb%3E"; }, 400,
         "Authorization error", "OAuth error: access_denied<b>"},
        {"no code", [this](const std::string& l) { return callbackBase(l); }, 400, "Error: no authorization code",
         "No authorization code received"},
        {"rejected code", [this](const std::string& l) { return callbackBase(l) + "?code=forged"; }, 500,
         "Token exchange error", "google auth failed with status 400: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `visits` is cleared and the opener replaced for each case, since each case uses a new
        // App with its own callback server.
        visits.clear();
        scriptBrowser([this, c](const std::string& location) { visit(c.callback(location)); });
        auto app = fixture.newApp();
        auto result = app->CompleteGoogleLogin();
        ASSERT_TRUE(result) << result.errorText();
        EXPECT_FALSE(result->Success);
        EXPECT_TRUE(result->Error.starts_with(c.error)) << result->Error;
        EXPECT_FALSE(app->GetState().LoggedIn);
        // The browser thread is joined before its single visit is checked.
        for (auto& thread : browsers) thread.join();
        browsers.clear();
        ASSERT_EQ(visits.size(), 1u);
        EXPECT_EQ(visits[0].status, c.status);
        EXPECT_NE(visits[0].body.find(c.page), std::string::npos);
        // The "<b>" in the provider error must not appear raw on the page.
        EXPECT_EQ(visits[0].body.find("<b>"), std::string::npos);  // what the page shows is escaped
    }
}

TEST_F(BrowserLoginTest, NoCallbackEndsInATimeOutAndABrowserThatCannotOpenIsReported) {
    fixture.env.browserLoginTiming.callbackTimeout = 300ms;
    // The opener reports success but nothing ever visits, so after 300 ms the sign-in ends with
    // "oauth timeout".
    fixture.env.openBrowser = [](const std::string&) -> Status { return {}; };
    EXPECT_EQ(fixture.newApp()->CompleteGoogleLogin().errorText(), "oauth timeout");

    fixture.env.openBrowser = [](const std::string&) -> Status { return makeError("no browser"); };
    // A failing opener ends the sign-in at once, with the opener's error after a fixed prefix.
    EXPECT_EQ(fixture.newApp()->CompleteGoogleLogin().errorText(), "failed to open browser: no browser");
}

TEST_F(BrowserLoginTest, ShuttingDownEndsASignInThatWaitsForTheBrowser) {
    // A 60 s timeout, so an answer within 5 s can only come from the shutdown.
    fixture.env.browserLoginTiming.callbackTimeout = 60s;
    std::promise<void> opened;
    fixture.env.openBrowser = [&opened](const std::string&) -> Status {
        opened.set_value();
        return {};
    };
    auto app = fixture.newApp();
    // CompleteGoogleLogin blocks until the callback, so it runs on another thread.
    auto pending = std::async(std::launch::async, [&app] { return app->CompleteGoogleLogin(); });
    // Shutdown happens only after the browser was opened, i.e. while the sign-in waits for its
    // callback.
    opened.get_future().wait();
    auto started = std::chrono::steady_clock::now();
    app->shutdown();
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready) << "the sign-in kept waiting for the browser";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // A sign-in ended by shutdown reports "oauth timeout", the same as one that ran out of time.
    EXPECT_EQ(pending.get().errorText(), "oauth timeout");
    EXPECT_FALSE(app->GetState().LoggedIn);
}

TEST_F(BrowserLoginTest, StartThenWaitServesOnThePortItChose) {
    auto app = fixture.newApp();
    auto started = app->StartGoogleLogin();
    ASSERT_TRUE(started) << started.errorText();
    // The port is what follows the last "%3A" in the start address; `stoi` stops at the first
    // non-digit, so "...127.0.0.1%3A5555%2F..." gives 5555.
    int port = std::stoi(started->AuthURL.substr(started->AuthURL.rfind("%3A") + 3));
    // The browser fetches the start address and then visits the callback the service redirected
    // to.
    std::thread browser([this, url = started->AuthURL] {
        auto start = service.client()->send(HttpRequest{"GET", url});
        if (start) visit(start->header("Location"));
    });
    // Waiting on the port StartGoogleLogin chose picks up the sign-in it prepared.
    auto result = app->WaitForGoogleCallback(port);
    browser.join();
    ASSERT_TRUE(result) << result.errorText();
    EXPECT_TRUE(result->Success) << result->Error;
    EXPECT_TRUE(app->GetState().LoggedIn);
}

TEST_F(BrowserLoginTest, ACancelledSignInEndsItsWaitAndSignsNobodyIn) {
    fixture.env.browserLoginTiming.callbackTimeout = 60s;
    auto app = fixture.newApp();
    // The first round cancels before the wait starts, the second while it runs.
    for (bool waiting : {false, true}) {
        auto started = app->StartGoogleLogin();
        ASSERT_TRUE(started) << started.errorText();
        int port = std::stoi(started->AuthURL.substr(started->AuthURL.rfind("%3A") + 3));
        std::future<Result<GoogleLoginResult>> result;
        if (waiting) {
            result = std::async(std::launch::async, [&app, port] { return app->WaitForGoogleCallback(port); });
            // Cancelling finds the sign-in prepared or already waiting; either way the wait ends.
            while (result.wait_for(10ms) != std::future_status::ready) ASSERT_TRUE(app->CancelGoogleLogin(port));
        } else {
            // Cancelling a sign-in that is prepared but not yet waited on must succeed.
            ASSERT_TRUE(app->CancelGoogleLogin(port));
            // Deferred: the wait runs only at `result.get()`, after the cancel, and must end at
            // once.
            result = std::async(std::launch::deferred, [&app, port] { return app->WaitForGoogleCallback(port); });
        }
        EXPECT_TRUE(result.get().errorText().starts_with("BROWSER_SIGN_IN_CANCELLED")) << "waiting: " << waiting;
        // The port is free again: nothing listens for a callback any more.
        EXPECT_FALSE(service.client()->send(HttpRequest{"GET", "http://127.0.0.1:" + std::to_string(port) + "/?code=x"}));
    }
    // Neither cancelled round signed anybody in.
    EXPECT_FALSE(app->GetState().LoggedIn);
}

TEST(OpenURL, OnlyWebAddressesAreOpened) {
    // Refused: a file path, a script scheme, something that looks like a command-line option, a
    // bare path, an address with no host, and one with a space.
    for (std::string bad : {"file:///etc/passwd", "javascript:alert(1)", "--help", "/usr/bin/xterm", "http://", "https://a b"}) {
        EXPECT_FALSE(validateWebURL(bad)) << bad;
    }
    // Accepted: https with a path and query, and a scheme in capitals with an IP and port.
    EXPECT_TRUE(validateWebURL("https://tarnwick.example/help?x=1"));
    EXPECT_TRUE(validateWebURL("HTTP://127.0.0.1:8080/"));
}

}  // namespace
}  // namespace tarnwick
