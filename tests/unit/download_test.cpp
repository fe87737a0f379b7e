// Downloads through a fake HTTP client that streams its answers in pieces: the file appears whole and checked or not
// at all, progress ends at 1, and catalogue answers are decoded within bounds. One test runs the real client's
// streaming and redirects against loopback servers.

#include "gameservers/shared/download.h"

#include "core/crypto/digest.h"
#include "core/curl_http_client.h"
#include "core/text.h"
#include "support/answering_server.h"
#include "support/fake_http_client.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeHttpClient;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// The one URL that the fake answers on and that every request is sent to.
const std::string kUrl = "https://files.example/server.jar";

// 100 000 bytes that are not all alike, so a piece out of place changes the digest.
std::string payload() {
    std::string bytes;
    // Appends "0,1,2,..." until there are at least 100000 bytes. The resize then trims the last
    // number to exactly 100000.
    for (int i = 0; bytes.size() < 100000; ++i) bytes += std::to_string(i) + ",";
    bytes.resize(100000);
    return bytes;
}

struct DownloadFixture {
    TempDir dir;
    FakeHttpClient http;
    fs::path target = dir / "servers" / "paper" / "server.jar";
    // Each progress callback appends here in call order, so front() is the first report and back()
    // is the last.
    std::vector<DownloadProgress> reports;

    DownloadRequest request(std::string checksum, std::string algorithm = "sha256") {
        DownloadRequest r;
        r.url = kUrl;
        r.target = target;
        r.expectedChecksum = std::move(checksum);
        r.algorithm = std::move(algorithm);
        r.headers = {{"User-Agent", "tarnwick-test"}};
        r.followRedirects = true;
        // Captures the fixture by pointer, so a request must not be used after its fixture is
        // gone.
        r.progress = [this](const DownloadProgress& p) { reports.push_back(p); };
        return r;
    }
    // The temporary sibling of the target, named target plus ".part". Every test expects it to be
    // gone once downloadFile returns.
    fs::path part() const { return fs::path(target.string() + ".part"); }
};

TEST(Download, AStreamedBodyWithTheRightDigestLandsWhole) {
    DownloadFixture f;
    const std::string body = payload();
    // The last argument splits the body into pieces of 7000 bytes. That is why the first report
    // counts 7000 bytes; 100000 bytes arrive as 14 full pieces and one of 2000.
    f.http.respond(kUrl, 200, body, {{"Content-Length", std::to_string(body.size())}}, 7000);
    // Any case: catalogues differ.
    std::string checksum = text::toUpper(crypto::digestHex(crypto::DigestAlgorithm::Sha256, body));

    ASSERT_TRUE(downloadFile(f.http, f.request(checksum)));
    EXPECT_EQ(readText(f.target), body);
    EXPECT_FALSE(fs::exists(f.part()));

    // At least one report while streaming and a final one at completion.
    ASSERT_GE(f.reports.size(), 2u);
    EXPECT_EQ(f.reports.front().downloadedBytes, 7000);
    const DownloadProgress& last = f.reports.back();
    EXPECT_EQ(last.fraction, 1.0);
    EXPECT_EQ(last.downloadedBytes, 100000);
    EXPECT_EQ(last.totalBytes, 100000);
    EXPECT_EQ(last.secondsLeft, 0);

    auto sent = f.http.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    // Exactly the caller's headers are sent, with nothing added, unlike getJSON, which adds
    // Accept.
    EXPECT_EQ(sent[0].headers, (HttpHeaders{{"User-Agent", "tarnwick-test"}}));
    EXPECT_TRUE(sent[0].followRedirects);
}

TEST(Download, TheAlgorithmChoosesTheDigest) {
    const std::string body = payload();
    struct Case {
        std::string algorithm;
        crypto::DigestAlgorithm digestedWith;
        bool accepted;
    };
    // A digest made with SHA-512 and named "sha512" is accepted. A SHA-256 digest under "sha512"
    // is rejected. An empty name is accepted with a SHA-256 digest, so SHA-256 is what an empty
    // name selects.
    for (const Case& c : {Case{"sha512", crypto::DigestAlgorithm::Sha512, true},
                          Case{"sha512", crypto::DigestAlgorithm::Sha256, false},
                          Case{"sha256", crypto::DigestAlgorithm::Sha256, true},
                          Case{"", crypto::DigestAlgorithm::Sha256, true}}) {
        DownloadFixture f;
        // No Content-Length here, and pieces of 30000 bytes, so the body arrives in four pieces.
        f.http.respond(kUrl, 200, body, {}, 30000);
        auto done = downloadFile(f.http, f.request(crypto::digestHex(c.digestedWith, body), c.algorithm));
        EXPECT_EQ(done.ok(), c.accepted) << c.algorithm;
        EXPECT_EQ(fs::exists(f.target), c.accepted) << c.algorithm;
        // The part file is removed whether the digest was accepted or not.
        EXPECT_FALSE(fs::exists(f.part())) << c.algorithm;
    }
}

TEST(Download, WithoutAChecksumAnyCompleteBodyIsKept) {
    DownloadFixture f;
    f.http.respond(kUrl, 200, "", {});  // an empty body, no length announced
    ASSERT_TRUE(downloadFile(f.http, f.request("")));
    EXPECT_EQ(readText(f.target), "");
    ASSERT_FALSE(f.reports.empty());
    EXPECT_EQ(f.reports.back().fraction, 1.0);
    // With no length announced, totalBytes stays 0, yet the final report still shows a fraction of
    // 1.0. A mid-transfer snapshot with an unknown total shows 0.
    EXPECT_EQ(f.reports.back().totalBytes, 0);
}

TEST(Download, AFailureLeavesNoPartFileAndTheTargetUntouched) {
    struct Case {
        std::string name;
        std::function<void(FakeHttpClient&)> answer;
        std::string checksum;
        std::string error;
    };
    const std::string body = payload();
    // 64 characters, the length of a SHA-256 hex digest.
    const std::string wrong(64, '0');
    for (const Case& c : {
             Case{"wrong digest", [&](FakeHttpClient& h) { h.respond(kUrl, 200, body, {}, 9000); }, wrong,
                  "checksum mismatch"},
             Case{"not found", [&](FakeHttpClient& h) { h.respond(kUrl, 404, "no such build"); }, "",
                  "download failed with status 404"},
             Case{"transport", [&](FakeHttpClient& h) { h.fail(kUrl, "GET " + kUrl + ": connection reset"); }, "",
                  "GET " + kUrl + ": connection reset"},
         }) {
        // Each failure runs twice: once onto a fresh path, and once over an existing file that
        // must come through unchanged.
        for (bool targetExisted : {false, true}) {
            DownloadFixture f;
            if (targetExisted) writeText(f.target, "the previous build");
            c.answer(f.http);
            auto done = downloadFile(f.http, f.request(c.checksum));
            ASSERT_FALSE(done) << c.name;
            // The status failure is named with its code, and the transport error text is passed on
            // as the fake gave it.
            EXPECT_EQ(done.errorText(), c.error) << c.name;
            EXPECT_FALSE(fs::exists(f.part())) << c.name;
            if (targetExisted) {
                EXPECT_EQ(readText(f.target), "the previous build") << c.name;
            } else {
                EXPECT_FALSE(fs::exists(f.target)) << c.name;
            }
        }
    }
}

TEST(Download, AStopRequestEndsTheTransfer) {
    DownloadFixture f;
    // Pieces of 1000 bytes. The progress callback requests the stop on its first report, well
    // before the 100 pieces are through.
    f.http.respond(kUrl, 200, payload(), {}, 1000);
    std::stop_source stop;
    DownloadRequest r = f.request("");
    r.stop = stop.get_token();
    // Replaces the fixture's recorder, so nothing is collected in reports here.
    r.progress = [&](const DownloadProgress&) { stop.request_stop(); };
    auto done = downloadFile(f.http, r);
    ASSERT_FALSE(done);
    EXPECT_FALSE(fs::exists(f.target));
    EXPECT_FALSE(fs::exists(f.part()));
}

TEST(Download, ProgressFigures) {
    struct Case {
        std::int64_t downloaded;
        std::int64_t announced;
        std::chrono::nanoseconds elapsed;
        std::int64_t bytesPerSecond;
        std::int64_t secondsLeft;
        double fraction;
    };
    for (const Case& c : {
             // All zero: no rate, no estimate and a fraction of 0, with no division by zero.
             Case{0, 0, 0ns, 0, 0, 0},
             Case{100, 1000, 0ns, 0, 0, 0.1},        // no time passed: no rate, no estimate
             Case{500, 1000, 1s, 500, 1, 0.5},
             Case{300, 1000, 1s, 300, 3, 0.3},       // 700 / 300 rounds up
             Case{1000, 0, 2s, 500, 0, 0},           // unknown total
             Case{1000, 1000, 500ms, 2000, 0, 1},
             Case{1500, 1000, 1s, 1500, 0, 1},       // more than announced: capped
         }) {
        // In these cases the rate is downloaded bytes over elapsed seconds (1000 in 0.5 s gives
        // 2000). Seconds left are the remaining bytes over the rate, rounded up (700 / 300 gives
        // 3). The fraction is downloaded over announced, capped at 1, and 0 when the total is
        // unknown.
        DownloadProgress p = downloadProgressSnapshot(c.downloaded, c.announced, c.elapsed);
        SCOPED_TRACE(std::to_string(c.downloaded) + " of " + std::to_string(c.announced));
        EXPECT_EQ(p.downloadedBytes, c.downloaded);
        EXPECT_EQ(p.totalBytes, c.announced);
        EXPECT_EQ(p.bytesPerSecond, c.bytesPerSecond);
        EXPECT_EQ(p.secondsLeft, c.secondsLeft);
        EXPECT_DOUBLE_EQ(p.fraction, c.fraction);
    }
}

TEST(GetJSON, DecodesA200AndNamesEverythingElse) {
    const std::string url = "https://catalogue.example/builds";
    struct Case {
        int status;
        std::string body;
        std::string errorPrefix;  // empty: decoded
    };
    for (const Case& c : {
             Case{200, R"({"builds":[1,2]})", ""},
             Case{500, R"({"builds":[1,2]})", "request failed with status 500"},
             Case{200, "<html>", "decode response: "},
             Case{200, std::string(1000, '[') + std::string(1000, ']'), "decode response: JSON nested deeper"},
         }) {
        FakeHttpClient http;
        http.respond(url, c.status, c.body);
        auto got = getJSON(http, url, {{"User-Agent", "tarnwick-test"}});
        if (c.errorPrefix.empty()) {
            ASSERT_TRUE(got) << got.errorText();
            EXPECT_EQ((*got)["builds"][1], 2);
        } else {
            ASSERT_FALSE(got) << c.body.substr(0, 20);
            // rfind with position 0 is a starts-with test on the error text.
            EXPECT_EQ(got.errorText().rfind(c.errorPrefix, 0), 0u) << got.errorText();
        }
        auto sent = http.requests();
        ASSERT_EQ(sent.size(), 1u);
        // getJSON appends Accept: application/json after the caller's headers.
        EXPECT_EQ(sent[0].headers, (HttpHeaders{{"User-Agent", "tarnwick-test"}, {"Accept", "application/json"}}));
        // 16 << 20 is 16 MiB, the cap on a catalogue answer.
        EXPECT_EQ(sent[0].maxResponseBytes, std::size_t{16} << 20);
    }
}

// The real client against two loopback servers: a redirect to the second, whose body arrives in pieces.
TEST(CurlHttpClientStreaming, FollowsARedirectAndStreamsTheFinalBody) {
    // 600 KiB, which the chunks > 1 check below needs to arrive in more than one piece.
    const std::string body(600 * 1024, 'z');
    testing::AnsweringServer final("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nX-Hop: final\r\nConnection: close\r\n\r\n" + body);
    // The first server answers with a 302 whose Location points to the second server's port.
    testing::AnsweringServer redirect("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" +
                                      std::to_string(final.port()) +
                                      "/file\r\nX-Hop: first\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
    auto http = makeCurlHttpClient(HttpClientOptions{20s, {}});
    const std::string url = "http://127.0.0.1:" + std::to_string(redirect.port()) + "/file";

    std::vector<std::string> heads;
    std::string received;
    int chunks = 0;
    HttpRequest request;
    request.url = url;
    request.followRedirects = true;
    // The head arrives before any body bytes and only once, for the final 200; the 302 head is
    // never reported.
    request.onResponseHead = [&](const HttpResponse& head) -> Status {
        EXPECT_TRUE(received.empty()) << "the head comes before the body";
        heads.push_back(std::to_string(head.status) + " " + head.header("X-Hop"));
        return {};
    };
    request.onBodyChunk = [&](std::string_view chunk) -> Status {
        ++chunks;
        received.append(chunk);
        return {};
    };
    auto response = http->send(request);
    ASSERT_TRUE(response) << response.errorText();
    EXPECT_EQ(response->status, 200);
    // A streamed body goes to onBodyChunk only, so the response's own body stays empty.
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(heads, std::vector<std::string>{"200 final"});
    EXPECT_EQ(received, body);
    EXPECT_GT(chunks, 1);

    // A callback's error is what send returns.
    heads.clear();
    received.clear();
    // The head callback stays set, so the head is reported again before the first chunk fails.
    request.onBodyChunk = [](std::string_view) -> Status { return makeError("write server.jar.part: No space left"); };
    auto refused = http->send(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.errorText(), "write server.jar.part: No space left");
    EXPECT_EQ(heads, std::vector<std::string>{"200 final"});

    // Without the flag the redirect itself is the answer.
    HttpRequest plain;
    plain.url = url;
    auto unfollowed = http->send(plain);
    ASSERT_TRUE(unfollowed) << unfollowed.errorText();
    // Without followRedirects the 302 is returned, with its short body buffered in the response.
    EXPECT_EQ(unfollowed->status, 302);
    EXPECT_EQ(unfollowed->body, "moved");
}

}  // namespace
}  // namespace tarnwick
