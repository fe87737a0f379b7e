// tarnwickd's browser sign-in page as a browser meets it: a form for e-mail and password, protected against posts
// from other sites, that sends the browser back to the application's loopback address with a one-time code and the
// application's state. Without --auto-browser-sign-in nothing signs in without a password.

#include "support/api_call.h"
#include "support/tarnwickd.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

namespace tarnwick {
namespace {

// The path where the sign-in starts; the form is posted back to the same path.
const std::string kStart = "/api/v1/auth/google/desktop";
// The loopback address used as redirect_uri on every start and named again at each exchange, so
// the two must match.
const std::string kRedirect = "http://127.0.0.1:5555";

// Each name and value is joined with '=' and fields with '&'; every byte outside letters, digits
// and "-._~" becomes %XX in upper-case hex, so a space is "%20", not '+'.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += name + '=';
        for (unsigned char c : value) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                static constexpr char digits[] = "0123456789ABCDEF";
                // The high and low 4 bits pick the two hex digits: '@' (0x40) becomes "%40".
                out += {'%', digits[c >> 4], digits[c & 15]};
            }
        }
    }
    return out;
}

// The value of the page's input `name`, as the browser would post it.
std::string inputValue(const std::string& html, const std::string& name) {
    std::string marker = "name=\"" + name + "\"";
    auto at = html.find(marker);
    // An absent input gives "".
    if (at == std::string::npos) return "";
    auto value = html.find("value=\"", at);
    auto tagEnd = html.find('>', at);
    // The value must lie inside the same tag, before its '>'; otherwise the input has no value and
    // "" is returned instead of a later tag's value.
    if (value == std::string::npos || value > tagEnd) return "";
    // 7 is the length of `value="`.
    value += 7;
    std::string text = html.substr(value, html.find('"', value) - value);
    // "&amp;" is decoded last, so "&amp;lt;" becomes "&lt;" and not "<".
    for (auto [entity, c] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}, {"&amp;", "&"}}) {
        // Searching again from pos + 1 keeps a just-written '&' from being matched again:
        // "&amp;amp;" becomes "&amp;".
        for (auto pos = text.find(entity); pos != std::string::npos; pos = text.find(entity, pos + 1)) {
            text.replace(pos, std::string_view(entity).size(), c);
        }
    }
    return text;
}

// The browser's view of one sign-in page: its cookie and its form.
struct SignInPage {
    std::string cookie;  // "NAME=VALUE"
    // The hidden fields in the form's order: redirect_uri, state, expires, csrf_token.
    std::vector<std::pair<std::string, std::string>> hidden;
};

class BrowserSignInPageTest : public ::testing::Test {
protected:
    BrowserSignInPageTest() : service(options()) {}

    static testing::TarnwickdOptions options() {
        testing::TarnwickdOptions o{1, true};
        // Automatic sign-in is off so the form is shown, and an account may fail three times
        // before being refused.
        o.autoBrowserSignIn = false;
        o.extraArgs = {"--sign-in-failures-per-account", "3"};
        return o;
    }

    std::string demoEmail() const { return service.ready()["demoUser"]["email"]; }
    std::string demoPassword() const { return service.ready()["demoUser"]["password"]; }

    testing::ApiAnswer start(const std::string& query) { return testing::apiCall(service, "GET", kStart + "?" + query); }

    // Each call starts a new sign-in, so it gets a fresh cookie and fresh hidden values.
    SignInPage open(const std::string& state = "app-state-1") {
        auto answer = start("redirect_uri=http%3A%2F%2F127.0.0.1%3A5555&state=" + state);
        EXPECT_EQ(answer.status, 200) << answer.body;
        SignInPage page;
        std::string setCookie = answer.header("Set-Cookie");
        page.cookie = setCookie.substr(0, setCookie.find(';'));
        // An input missing from the page yields "", which a post then sends as an empty field.
        for (const char* name : {"redirect_uri", "state", "expires", "csrf_token"}) {
            page.hidden.emplace_back(name, inputValue(answer.body, name));
        }
        return page;
    }

    testing::ApiAnswer post(const SignInPage& page, const std::string& email, const std::string& password,
                            HttpHeaders extraHeaders = {}) {
        auto fields = page.hidden;
        fields.emplace_back("email", email);
        fields.emplace_back("password", password);
        // By default the post comes from the service's own origin, as the form would send it; the
        // cookie is added only if the page kept one.
        HttpHeaders headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", service.api()}};
        if (!page.cookie.empty()) headers.emplace_back("Cookie", page.cookie);
        for (auto& header : extraHeaders) {
            // A header given in `extraHeaders` replaces the default of the same name, so a case
            // can swap the Origin.
            std::erase_if(headers, [&](const auto& h) { return h.first == header.first; });
            headers.push_back(header);
        }
        return testing::apiCall(service, "POST", kStart, formEncode(fields), headers);
    }

    testing::ApiAnswer exchange(const std::string& code, const std::string& state) {
        Json body{{"code", code}, {"redirectUri", kRedirect}};
        // An empty state sends no "state" field at all, which is distinct from sending an empty
        // one.
        if (!state.empty()) body["state"] = state;
        return testing::postJson(service, "/api/v1/auth/google/desktop/callback", body.dump());
    }

    static std::string codeOf(const std::string& location) {
        auto at = location.find("code=");
        // The code is the text between "code=" (5 characters) and the next '&'; "" when there is
        // none.
        return at == std::string::npos ? "" : location.substr(at + 5, location.find('&', at) - at - 5);
    }

    testing::Tarnwickd service;
};

TEST_F(BrowserSignInPageTest, TheFormSignsInWithThePasswordAndSendsTheCodeAndStateToTheApplication) {
    auto first = start("redirect_uri=http%3A%2F%2F127.0.0.1%3A5555&state=app-state-1&login_hint=" + demoEmail());
    // A 200 with a form, not a redirect: without automatic sign-in nothing is signed in before the
    // password.
    ASSERT_EQ(first.status, 200) << "the page gave no form: " << first.header("Location");
    EXPECT_TRUE(first.header("Location").empty());
    EXPECT_TRUE(first.header("Content-Type").starts_with("text/html"));
    // The login_hint prefills the e-mail; the password field stays empty.
    EXPECT_EQ(inputValue(first.body, "email"), demoEmail());
    EXPECT_EQ(inputValue(first.body, "password"), "");
    std::string cookie = first.header("Set-Cookie");
    for (const char* attribute : {"__Host-", "; Secure", "; HttpOnly", "; SameSite=Strict", "; Path=/"}) {
        EXPECT_NE(cookie.find(attribute), std::string::npos) << attribute << " in " << cookie;
    }
    EXPECT_EQ(first.header("X-Frame-Options"), "DENY");
    EXPECT_NE(first.header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);

    SignInPage page = open();
    // A wrong password gives 401, the form again with the e-mail kept, and an error code in the
    // page, but no redirect.
    auto wrong = post(page, demoEmail(), "not the password");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_TRUE(wrong.header("Location").empty());
    EXPECT_NE(wrong.body.find("data-code=\"INVALID_CREDENTIALS\""), std::string::npos) << wrong.body;
    EXPECT_EQ(inputValue(wrong.body, "email"), demoEmail());  // the form again, to try once more

    auto signedIn = post(page, demoEmail(), demoPassword());
    ASSERT_EQ(signedIn.status, 303) << signedIn.body;
    std::string location = signedIn.header("Location");
    EXPECT_TRUE(location.starts_with(kRedirect + "/?code=")) << location;
    // The application's state is carried back unchanged at the end of the redirect.
    EXPECT_TRUE(location.ends_with("&state=app-state-1")) << location;
    std::string code = codeOf(location);

    // An exchange under the wrong state fails and also spends the code, so a new one must be
    // obtained by posting the same page again.
    EXPECT_EQ(exchange(code, "another-state").status, 400);  // and the code is spent
    signedIn = post(page, demoEmail(), demoPassword());
    code = codeOf(signedIn.header("Location"));
    auto exchanged = exchange(code, "app-state-1");
    ASSERT_EQ(exchanged.status, 200) << exchanged.body;
    EXPECT_EQ((*parseJson(exchanged.body))["user"]["email"], demoEmail());
    // A code that was exchanged once is refused the second time.
    EXPECT_EQ(exchange(code, "app-state-1").status, 400);  // once only
}

TEST_F(BrowserSignInPageTest, PostsThatDidNotComeFromTheFormAreRefused) {
    struct Case {
        std::string name;
        std::function<void(SignInPage&)> change;
        HttpHeaders headers;
    };
    // Builds a change that rewrites one hidden field by name and leaves the rest as the page gave
    // them.
    auto setHidden = [](const std::string& name, const std::string& value) {
        return [name, value](SignInPage& page) {
            for (auto& [field, text] : page.hidden) {
                if (field == name) text = value;
            }
        };
    };
    const std::vector<Case> cases = {
        {"no cookie", [](SignInPage& page) { page.cookie.clear(); }, {}},
        {"another browser's cookie", [](SignInPage& page) { page.cookie = page.cookie.substr(0, page.cookie.find('=') + 1) + std::string(32, 'a'); }, {}},
        {"no token", setHidden("csrf_token", ""), {}},
        {"an altered token", setHidden("csrf_token", std::string(64, '0')), {}},
        {"another redirect address", setHidden("redirect_uri", "http://127.0.0.1:6666"), {}},
        {"a non-loopback redirect address", setHidden("redirect_uri", "https://attacker.example"), {}},
        {"another state", setHidden("state", "attacker-state"), {}},
        {"a later expiry", setHidden("expires", "99999999999"), {}},
        {"a post from another site", [](SignInPage&) {}, {{"Origin", "https://attacker.example"}}},
        {"a post the browser calls cross-site", [](SignInPage&) {}, {{"Sec-Fetch-Site", "cross-site"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a fresh page, so one case's change cannot carry into the next.
        SignInPage page = open();
        c.change(page);
        // All cases send the correct password, so the refusal comes from the form checks alone.
        auto answer = post(page, demoEmail(), demoPassword(), c.headers);
        EXPECT_EQ(answer.status, 403) << answer.body;
        EXPECT_EQ(answer.code(), "INVALID_FORM") << answer.body;
        EXPECT_TRUE(answer.header("Location").empty()) << answer.header("Location");
    }
    // The same page, untouched, signs in.
    EXPECT_EQ(post(open(), demoEmail(), demoPassword()).status, 303);
}

TEST_F(BrowserSignInPageTest, NoStartRequestGivesACodeAndTheRedirectAndStateAreChecked) {
    struct Case {
        std::string query;
        int status;
        std::string code;  // of the JSON error; empty for the form
    };
    // http loopback is accepted, also as localhost with a trailing '/'. Refused: https, a
    // non-loopback host, an address whose host comes after '@', and a missing redirect_uri. A
    // state that decodes to "a&code=x" and one of 257 characters are refused too.
    const std::vector<Case> cases = {
        {"redirect_uri=http%3A%2F%2F127.0.0.1%3A5555", 200, ""},
        {"redirect_uri=http%3A%2F%2F127.0.0.1%3A5555&login_hint=" + demoEmail(), 200, ""},
        {"redirect_uri=http%3A%2F%2Flocalhost%3A5555%2F&login_hint=new.player%40example.test", 200, ""},
        {"redirect_uri=https%3A%2F%2F127.0.0.1%3A5555", 400, "INVALID_REDIRECT_URI"},
        {"redirect_uri=http%3A%2F%2Fattacker.example%3A5555", 400, "INVALID_REDIRECT_URI"},
        {"redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%40attacker.example", 400, "INVALID_REDIRECT_URI"},
        {"login_hint=" + demoEmail(), 400, "INVALID_REDIRECT_URI"},
        {"redirect_uri=http%3A%2F%2F127.0.0.1%3A5555&state=a%26code%3Dx", 400, "INVALID_STATE"},
        {"redirect_uri=http%3A%2F%2F127.0.0.1%3A5555&state=" + std::string(257, 's'), 400, "INVALID_STATE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto answer = start(c.query);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        // No start request redirects here, because automatic sign-in is off.
        EXPECT_TRUE(answer.header("Location").empty()) << answer.header("Location");
        EXPECT_EQ(answer.code(), c.code);
    }
    // A hinted address that has no account got none.
    auto signIn = testing::postJson(service, "/api/v1/user", R"({"email": "new.player@example.test", "password": "secret1"})");
    EXPECT_EQ(signIn.status, 201) << signIn.body;
}

TEST_F(BrowserSignInPageTest, TheFormCountsTowardsTheSignInLimits) {
    SignInPage page = open();
    // Three wrong passwords use up the limit of three set in `options()`.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(post(page, demoEmail(), "wrong " + std::to_string(i)).status, 401);
    // Even the right password is now refused with 429, a Retry-After header and no redirect.
    auto refused = post(page, demoEmail(), demoPassword());
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.body.find("data-code=\"TOO_MANY_SIGN_IN_ATTEMPTS\""), std::string::npos) << refused.body;
    EXPECT_FALSE(refused.header("Retry-After").empty());
    EXPECT_TRUE(refused.header("Location").empty());
    // The JSON sign-in is refused as well, so the form and the API count against the same
    // per-account limit.
    auto api = testing::postJson(service, "/api/v1/auth", Json{{"email", demoEmail()}, {"password", demoPassword()}}.dump());
    EXPECT_EQ(api.status, 429);
}

TEST(AutomaticBrowserSignIn, SendsACodeAtOnceBoundToTheStateItWasGiven) {
    // These options turn automatic sign-in on, so the start answers 302 with a code at once.
    testing::Tarnwickd service(testing::TarnwickdOptions{1, true});  // with --auto-browser-sign-in
    auto codeFor = [&](const std::string& state) {
        std::string query = "?redirect_uri=http%3A%2F%2F127.0.0.1%3A5555&login_hint=auto%40example.test";
        if (!state.empty()) query += "&state=" + state;
        auto answer = testing::apiCall(service, "GET", kStart + query);
        EXPECT_EQ(answer.status, 302);
        std::string location = answer.header("Location");
        // "&state=" appears in the redirect exactly when a state was given.
        EXPECT_EQ(location.find("&state=") != std::string::npos, !state.empty()) << location;
        if (!state.empty()) EXPECT_TRUE(location.ends_with("&state=" + state)) << location;
        auto at = location.find("code=");
        return at == std::string::npos ? "" : location.substr(at + 5, location.find('&', at) - at - 5);
    };
    struct Case {
        std::string name;
        std::string issuedWith;
        std::optional<std::string> exchangedWith;
        int status;
    };
    // A code exchanges only under the state it was issued with: none on both sides works, and any
    // mismatch, including one side without a state, gives 400 INVALID_CODE.
    const std::vector<Case> cases = {
        {"same state", "s-1", "s-1", 200},
        {"no state either way (a client that knows none)", "", std::nullopt, 200},
        {"another state", "s-1", "s-2", 400},
        {"a state but none at the exchange", "s-1", std::nullopt, 400},
        {"no state but one at the exchange", "", "s-1", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case asks for a new code, so an earlier exchange cannot have spent it.
        Json body{{"code", codeFor(c.issuedWith)}, {"redirectUri", kRedirect}};
        if (c.exchangedWith) body["state"] = *c.exchangedWith;
        auto answer = testing::postJson(service, "/api/v1/auth/google/desktop/callback", body.dump());
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 400) EXPECT_EQ(answer.code(), "INVALID_CODE");
    }
}

}  // namespace
}  // namespace tarnwick
