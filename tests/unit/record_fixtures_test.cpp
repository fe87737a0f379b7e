// The exact JSON text of every record that is stored, sent to the service or crosses the bridge: a filled record
// and an empty one each, so key order, the members left out when empty and null against absent are all pinned.
// Decoding cases read representative input, the service's numeric strings included.

#include "api/api_records.h"
#include "api/browser_login.h"
#include "app/build_capabilities.h"
#include "app/region_change.h"
#include "bridge/page_records.h"
#include "connection/connection_events.h"
#include "connection/relay_pings.h"
#include "connection/quickconnect_targets.h"
#include "core/health/api_health.h"
#include "core/storage/records.h"
#include "core/storage/state.h"
#include "core/themes/theme_folder.h"
#include "gamedetect/custom_profile.h"
#include "gamedetect/game_config.h"
#include "gamedetect/game_options.h"
#include "gamedetect/game_status.h"
#include "gamedetect/process_info.h"
#include "platform/instance_command.h"
#include "tunnel/connection_status.h"
#include "tunnel/forward_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// How records are written and read; the fixtures below hold whatever the encoding is.
template <class T>
std::string encoded(const T& value) {
    // Dumps with no indentation, so each fixture is one compact line, and any change in key order,
    // spacing or a left-out member changes the string.
    return encodeRecord(value).dump();
}

// Parses the text and then decodes it. The Result either holds the record or carries errorText(),
// which the Decoding test puts into the compared string so that a failing decode shows its cause.
template <class T>
Result<T> decoded(std::string_view text) {
    return decodeRecord<T>(Json::parse(text));
}

// Encodes only the user member, so the test of a decoded LoginResponse can compare the user text
// without either token getting in.
std::string loginEncoded(const LoginResponse& login) { return encodeRecord(login.user).dump(); }

// name is streamed into the failure message; it is the only way to tell which of the many fixtures
// in one expectAll call differed.
struct Fixture {
    std::string name;
    std::string actual;
    std::string expected;
};

// Uses EXPECT rather than ASSERT, so every mismatching fixture in a list is reported in one run
// instead of stopping at the first.
void expectAll(const std::vector<Fixture>& fixtures) {
    for (const auto& fixture : fixtures) EXPECT_EQ(fixture.actual, fixture.expected) << fixture.name;
}

// Keeps each emitted event as its name, one space and the compact payload, so a test can check
// name and payload with a single string compare.
class RecordingSink final : public EventSink {
public:
    void emitEvent(std::string_view name, const Json& payload) override {
        events.push_back(std::string(name) + " " + payload.dump());
    }
    std::vector<std::string> events;
};

// Shared by the User, LoginResponse and GoogleLoginResult cases, so the nested user object has the
// same text wherever it appears.
const User kUser{7, "p@q.test", "765", "Pat", "https://a.test/a.png", "https://s.test/p"};

// Every member is filled so that each optional key shows in the expected text. The port's empty
// third field is still left out, so that port spec writes only protocol and port.
Token filledToken() {
    return Token{12,          "tok",   "jti-1", "2027-01-01T00:00:00Z", 3600, "relay-1", "1.2.3.4:443", "Frankfurt",
                 {{"tcp", 25565, ""}}, true, 3, 10, 5, "active", "2026-01-01", "2026-01-02", true, "2026-01-03", true,
                 "cloud-1"};
}

// Used both for the stored record and for sessionForPage, which must write the same text without
// the token.
SessionData filledSession() {
    return SessionData{3, "t", "relay-1", "Frankfurt", "DE", "1.2.3.4", 443, "sess-1", 1700000000, "2027-01-01",
                       {{"udp", 19132, "5.6.7.8"}}};
}

// Fills every member, the voice-chat error text included, so the filled fixture pins the keys that
// the empty one leaves out.
QuickConnectResult filledQuickConnect() {
    return QuickConnectResult{true,       "relay-1",    "Frankfurt", "1.2.3.4", 443, "DE", 30001, 25565,
                              "1.2.3.4:30001", {{"Java", "tcp", "1.2.3.4:30001", "1.2.3.4", 30001, 25565}},
                              9,          "tok",        "2027-01-01", true, true, "no config"};
}

// Sets every nested block of the config so the fixture covers each key; the same value also feeds
// the round-trip decoding case.
GameConfig filledGame() {
    GameConfig game;
    game.ID = "valheim";
    game.Name = "Valheim";
    game.Enabled = true;
    game.ProcessNames = {"valheim_server"};
    game.DefaultPorts = {{2456, "udp"}};
    game.Protocol = "udp";
    game.AutoDetect = true;
    // The C++ escape gives the regex a single backslash, which JSON writes doubled. The expected
    // text uses R"x(...)x" raw strings because the pattern holds a close paren followed by a
    // quote, which would end a plain R"(...)" literal.
    game.Cmdline = {{"valheim"}, {"-port (\\d+)"}, {"valheim_server"}, {{{"a", "b"}}}};
    game.Filesystem = {{"start.sh"}, {"opt"}, {"data"}, {"odir"}, {1, 2, 3, 4, "files >= 2"}};
    game.WorkingDir = {{"--dir"}, true, false};
    // The first priority rule has no range, and its expected object has no portRange key. The
    // second has port 0 with a range, and both port and portRange are written.
    game.Ports = {{{"-port (\\d+)", 1}}, {{"-host (\\S+)", 2}}, 2456, {{2456, std::nullopt, 50, "default"},
                                                                       {0, PortRange{2000, 3000}, 10, "range"}},
                  "udp", "LISTEN"};
    game.Scoring = {1, 2, 3, 4, 5, 6, 7};
    return game;
}

// Records that are written to storage. Each filled value is paired with its default so that the
// keys omitted when empty are fixed.
TEST(RecordFixtures, StoredRecords) {
    // pendingUpdate is filled here. In the empty fixture it is absent, along with
    // gameServersDirectory, disconnectSurveyEnabled and lastDisconnectSurveyShownAt, while
    // minimizeToTray is written as null rather than left out or set to false.
    UpdateSettings settings{true, false, false, true, "/srv", "de", "eu", "2026-01-01", false, "2026-02-01", "1.2",
                            PendingUpdateInfo{"1.0", "1.1", "2026-03-01", "/tmp/u"}};
    // CustomTheme colors are written in key order, blue before red, although red was given first.
    // The second profile port drops its empty id and label and its zero remotePort.
    // encodeInstanceCommand returns finished text ending in a line feed and leaves args out when
    // empty.
    expectAll({
        {"PortSpec", encoded(PortSpec{"udp", 19132, "5.6.7.8"}),
         R"({"protocol":"udp","port":19132,"clientAddress":"5.6.7.8"})"},
        {"PortSpec empty", encoded(PortSpec{}), R"({"protocol":"","port":0})"},
        {"AuthData", encoded(AuthData{"a", "r", 7, "p@q.test", "765", "Pat", "av", "pr"}),
         R"({"accessToken":"a","refreshToken":"r","userId":7,"userEmail":"p@q.test","userSteamId":"765",)"
         R"("steamPersonaName":"Pat","steamAvatarUrl":"av","steamProfileUrl":"pr"})"},
        {"AuthData empty", encoded(AuthData{}), R"({"accessToken":"","refreshToken":"","userId":0,"userEmail":""})"},
        {"SessionData", encoded(filledSession()),
         R"({"tokenId":3,"token":"t","proxyId":"relay-1","proxyName":"Frankfurt","proxyCountry":"DE",)"
         R"("proxyIp":"1.2.3.4","proxyPort":443,"sessionId":"sess-1","connectedAt":1700000000,)"
         R"("expiresAt":"2027-01-01","ports":[{"protocol":"udp","port":19132,"clientAddress":"5.6.7.8"}]})"},
        {"SessionData empty", encoded(SessionData{}),
         R"({"tokenId":0,"token":"","proxyId":"","proxyName":"","proxyIp":"","proxyPort":0,"connectedAt":0,)"
         R"("expiresAt":"","ports":[]})"},
        {"UpdateSettings", encoded(settings),
         R"({"autoCheckEnabled":true,"autoInstallEnabled":false,"minimizeToTray":false,"autoReconnectEnabled":true,)"
         R"("gameServersDirectory":"/srv","locale":"de","region":"eu","lastCheckAt":"2026-01-01",)"
         R"("disconnectSurveyEnabled":false,"lastDisconnectSurveyShownAt":"2026-02-01","skipVersion":"1.2",)"
         R"("pendingUpdate":{"currentVersion":"1.0","latestVersion":"1.1","downloadedAt":"2026-03-01",)"
         R"("filePath":"/tmp/u"}})"},
        {"UpdateSettings empty", encoded(UpdateSettings{}),
         R"({"autoCheckEnabled":false,"autoInstallEnabled":false,"minimizeToTray":null,"autoReconnectEnabled":false,)"
         R"("locale":"","region":"","lastCheckAt":"","skipVersion":""})"},
        {"CustomForwardProfile",
         encoded(CustomForwardProfile{"custom-x-1", "X", "manual", true, "data:x", "x.exe", "tcp",
                                      {{"port-1", "Main", "tcp", "127.0.0.1", 7777, 30000}, {"", "", "udp", "h", 1, 0}},
                                      "2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z"}),
         R"({"id":"custom-x-1","name":"X","mode":"manual","enabled":true,"icon":"data:x","processName":"x.exe",)"
         R"("protocol":"tcp","ports":[{"id":"port-1","label":"Main","protocol":"tcp","host":"127.0.0.1","port":7777,)"
         R"("remotePort":30000},{"protocol":"udp","host":"h","port":1}],"createdAt":"2026-01-01T00:00:00Z",)"
         R"("updatedAt":"2026-01-02T00:00:00Z"})"},
        {"CustomForwardProfile empty", encoded(CustomForwardProfile{}),
         R"({"id":"","name":"","mode":"","enabled":false,"protocol":"","ports":[]})"},
        {"GameConfig", encoded(filledGame()),
         R"({"id":"valheim","name":"Valheim","enabled":true,"processNames":["valheim_server"],)"
         R"("defaultPorts":[{"port":2456,"protocol":"udp"}],"defaultProtocol":"udp","autoDetect":true,)"
         R"x("cmdlineMatchers":{"indicators":["valheim"],"regexPatterns":["-port (\\d+)"],)x"
         R"("strongIndicators":["valheim_server"],"strongIndicatorCombinations":[{"all":["a","b"]}]},)"
         R"("filesystemMatchers":{"requiredFiles":["start.sh"],"optionalFiles":["opt"],"requiredDirs":["data"],)"
         R"("optionalDirs":["odir"],"matchThreshold":{"minRequiredFiles":1,"minOptionalFiles":2,"minRequiredDirs":3,)"
         R"("minOptionalDirs":4,"alternativeCondition":"files >= 2"}},)"
         R"("workingDirExtraction":{"argPatterns":["--dir"],"useCwd":true,"useExeDir":false},)"
         R"x("portDetection":{"cmdlinePatterns":[{"regex":"-port (\\d+)","groupIndex":1}],)x"
         R"x("hostCmdlinePatterns":[{"regex":"-host (\\S+)","groupIndex":2}],"fallbackPort":2456,)x"
         R"("priorityRules":[{"port":2456,"score":50,"reason":"default"},)"
         R"({"port":0,"portRange":{"min":2000,"max":3000},"score":10,"reason":"range"}],)"
         R"("preferredProtocol":"udp","socketState":"LISTEN"},)"
         R"("scoring":{"strongCmdlineIndicator":1,"cmdlineIndicator":2,"filesystemMatch":3,"typicalPort":4,)"
         R"("jarFilename":5,"processTypeMatch":6,"acceptanceThreshold":7}})"},
        {"GameConfig empty", encoded(GameConfig{}),
         R"({"id":"","name":"","enabled":false,"processNames":[],"defaultPorts":[],"defaultProtocol":"",)"
         R"("autoDetect":false,"cmdlineMatchers":{"indicators":[],"regexPatterns":[],"strongIndicators":[],)"
         R"("strongIndicatorCombinations":[]},"filesystemMatchers":{"requiredFiles":[],"optionalFiles":[],)"
         R"("requiredDirs":[],"optionalDirs":[],"matchThreshold":{"minRequiredFiles":0,"minOptionalFiles":0,)"
         R"("minRequiredDirs":0,"minOptionalDirs":0,"alternativeCondition":""}},)"
         R"("workingDirExtraction":{"argPatterns":[],"useCwd":false,"useExeDir":false},)"
         R"("portDetection":{"cmdlinePatterns":[],"hostCmdlinePatterns":[],"fallbackPort":0,"priorityRules":[],)"
         R"("preferredProtocol":"","socketState":""},"scoring":{"strongCmdlineIndicator":0,"cmdlineIndicator":0,)"
         R"("filesystemMatch":0,"typicalPort":0,"jarFilename":0,"processTypeMatch":0,"acceptanceThreshold":0}})"},
        {"CustomTheme", encoded(CustomTheme{"ocean", "Ocean", "note", "dark", {{"red", "#FF0000"}, {"blue", "#0000FF"}}}),
         R"({"id":"ocean","name":"Ocean","_comment":"note","base":"dark","colors":{"blue":"#0000FF","red":"#FF0000"}})"},
        {"CustomTheme empty", encoded(CustomTheme{}), R"({"id":"","name":"","base":"","colors":{}})"},
        {"InstanceCommand", encodeInstanceCommand({"show", "--x"}), "{\"command\":\"show\",\"args\":\"--x\"}\n"},
        {"InstanceCommand empty", encodeInstanceCommand({}), "{\"command\":\"\"}\n"},
    });
}

// The bridge's ForPage functions write the same keys in the same order as encodeRecord but drop
// secrets. They remove accessToken from AppState; token from SessionData, Token and
// QuickConnectResult; both tokens from GoogleLoginResult; and everything but user from
// LoginResponse.
TEST(RecordFixtures, RecordsThePageReceives) {
    // The last member holds a credential, so the fixtures show it in the plain encoding and show
    // it missing from stateForPage.
    AppState state{true, true, "p@q.test", "765", "Pat", "https://a.test/a.png", "Pat", "secret"};
    GoogleLoginResult google{true, "https://auth.test", "denied", "access", "refresh", kUser};
    // A default QuickConnectResult reports success true and a default GameOption reports enabled
    // true, as their empty fixtures show. Token writes expires_in in snake case among camel-case
    // keys and leaves it out when empty.
    expectAll({
        {"AppState", encoded(state),
         R"({"loggedIn":true,"connected":true,"email":"p@q.test","steamId":"765","steamPersonaName":"Pat",)"
         R"("steamAvatarUrl":"https://a.test/a.png","displayName":"Pat","accessToken":"secret"})"},
        {"AppState empty", encoded(AppState{}), R"({"loggedIn":false,"connected":false,"email":""})"},
        {"AppState for the page", bridge::stateForPage(state).dump(),
         R"({"loggedIn":true,"connected":true,"email":"p@q.test","steamId":"765","steamPersonaName":"Pat",)"
         R"("steamAvatarUrl":"https://a.test/a.png","displayName":"Pat"})"},
        {"SessionData for the page", bridge::sessionForPage(filledSession()).dump(),
         R"({"tokenId":3,"proxyId":"relay-1","proxyName":"Frankfurt","proxyCountry":"DE",)"
         R"("proxyIp":"1.2.3.4","proxyPort":443,"sessionId":"sess-1","connectedAt":1700000000,)"
         R"("expiresAt":"2027-01-01","ports":[{"protocol":"udp","port":19132,"clientAddress":"5.6.7.8"}]})"},
        {"Token", encoded(filledToken()),
         R"({"id":12,"token":"tok","jti":"jti-1","expiresAt":"2027-01-01T00:00:00Z","expires_in":3600,)"
         R"("proxyId":"relay-1","proxyAddress":"1.2.3.4:443","proxyName":"Frankfurt",)"
         R"("ports":[{"protocol":"tcp","port":25565}],"allowAnyNonPrivileged":true,"maxPorts":3,"globalMaxPorts":10,)"
         R"("userMaxPorts":5,"status":"active","createdAt":"2026-01-01","updatedAt":"2026-01-02","isActive":true,)"
         R"("revokedAt":"2026-01-03","reservedByCloudServer":true,"cloudServerId":"cloud-1"})"},
        {"Token empty", encoded(Token{}),
         R"({"id":0,"token":"","jti":"","expiresAt":"","proxyId":"","ports":[],"allowAnyNonPrivileged":false,)"
         R"("maxPorts":0,"status":"","createdAt":"","isActive":false,"reservedByCloudServer":false})"},
        {"Token for the page", bridge::tokenForPage(Token{}).dump(),
         R"({"id":0,"jti":"","expiresAt":"","proxyId":"","ports":[],"allowAnyNonPrivileged":false,)"
         R"("maxPorts":0,"status":"","createdAt":"","isActive":false,"reservedByCloudServer":false})"},
        {"User", encodeRecord(kUser).dump(),
         R"({"id":7,"email":"p@q.test","steamId":"765","steamPersonaName":"Pat","steamAvatarUrl":"https://a.test/a.png",)"
         R"("steamProfileUrl":"https://s.test/p"})"},
        {"User empty", encodeRecord(User{}).dump(), R"({"id":0,"email":""})"},
        {"LoginResponse for the page", bridge::loginForPage(LoginResponse{"access", "refresh", kUser}).dump(),
         R"({"user":{"id":7,"email":"p@q.test","steamId":"765","steamPersonaName":"Pat",)"
         R"("steamAvatarUrl":"https://a.test/a.png","steamProfileUrl":"https://s.test/p"}})"},
        {"GoogleLoginResult", encoded(google),
         R"({"success":true,"authUrl":"https://auth.test","error":"denied","accessToken":"access",)"
         R"("refreshToken":"refresh","user":{"id":7,"email":"p@q.test","steamId":"765","steamPersonaName":"Pat",)"
         R"("steamAvatarUrl":"https://a.test/a.png","steamProfileUrl":"https://s.test/p"}})"},
        {"GoogleLoginResult empty", encoded(GoogleLoginResult{}), R"({"success":false})"},
        {"GoogleLoginResult for the page", bridge::googleLoginForPage(google).dump(),
         R"({"success":true,"authUrl":"https://auth.test","error":"denied","user":{"id":7,"email":"p@q.test",)"
         R"("steamId":"765","steamPersonaName":"Pat","steamAvatarUrl":"https://a.test/a.png",)"
         R"("steamProfileUrl":"https://s.test/p"}})"},
        {"BuildCapabilities", encoded(BuildCapabilities{"steam", true, true, true, true, true, "no steam", "client"}),
         R"({"distribution":"steam","steamAuth":true,"steamPayments":true,"selfUpdate":true,)"
         R"("externalPurchaseLinks":true,"steamReady":true,"steamError":"no steam","steamCheckoutMode":"client"})"},
        {"BuildCapabilities empty", encoded(BuildCapabilities{}),
         R"({"distribution":"","steamAuth":false,"steamPayments":false,"selfUpdate":false,)"
         R"("externalPurchaseLinks":false,"steamReady":false})"},
        {"RegionChange", encoded(RegionChange{"auto", "ru", "RU", "https://ru.test"}),
         R"({"preference":"auto","region":"ru","countryCode":"RU","apiBaseUrl":"https://ru.test"})"},
        {"RegionChange empty", encoded(RegionChange{}), R"({"preference":"","region":"","apiBaseUrl":""})"},
        {"APIHealthEvent", encoded(APIHealthEvent{"online", "2026-12-15T02:44:56Z", "Available", true}),
         R"({"status":"online","lastCheck":"2026-12-15T02:44:56Z","message":"Available","hasInternet":true})"},
        {"CustomThemesResponse",
         encoded(CustomThemesResponse{{CustomTheme{"a", "A", "", "dark", {}}}, {"bad.json: broken"}, "/themes"}),
         R"({"themes":[{"id":"a","name":"A","base":"dark","colors":{}}],"errors":["bad.json: broken"],)"
         R"("directory":"/themes"})"},
        {"CustomThemesResponse empty", encoded(CustomThemesResponse{}), R"({"themes":[],"errors":[],"directory":""})"},
        {"ConnectionStatus", encoded(ConnectionStatus{true, "1.2.3.4", 443, "lost", true, 5}),
         R"({"connected":true,"host":"1.2.3.4","port":443,"error":"lost","reconnecting":true,"retryInSeconds":5})"},
        {"ConnectionStatus empty", encoded(ConnectionStatus{}),
         R"({"connected":false,"host":"","port":0,"reconnecting":false,"retryInSeconds":0})"},
        {"QuickConnectResult", encoded(filledQuickConnect()),
         R"({"success":true,"proxyId":"relay-1","proxyName":"Frankfurt","proxyIp":"1.2.3.4","proxyPort":443,)"
         R"("proxyCountry":"DE","serverPort":30001,"minecraftPort":25565,"externalAddress":"1.2.3.4:30001",)"
         R"("externalAddresses":[{"label":"Java","protocol":"tcp","address":"1.2.3.4:30001","host":"1.2.3.4",)"
         R"("port":30001,"clientPort":25565}],"tokenId":9,"token":"tok","expiresAt":"2027-01-01",)"
         R"("usedExistingToken":true,"voiceChatRestartRequired":true,"voiceChatConfigError":"no config"})"},
        {"QuickConnectResult empty", encoded(QuickConnectResult{}),
         R"({"success":true,"proxyId":"","proxyName":"","proxyIp":"","proxyPort":0,"serverPort":0,"minecraftPort":0,)"
         R"("externalAddress":"","tokenId":0,"token":"","usedExistingToken":false})"},
        {"QuickConnectResult for the page", bridge::quickConnectForPage(QuickConnectResult{}).dump(),
         R"({"success":true,"proxyId":"","proxyName":"","proxyIp":"","proxyPort":0,"serverPort":0,"minecraftPort":0,)"
         R"("externalAddress":"","tokenId":0,"usedExistingToken":false})"},
        {"QuickConnectProxyPing",
         encoded(QuickConnectProxyPing{"relay-1", "Frankfurt", "1.2.3.4", 443, 8443, "DE", 4, true, 20, 18, 3, 1, "x"}),
         R"({"proxyId":"relay-1","name":"Frankfurt","ipAddress":"1.2.3.4","port":443,"pingPort":8443,)"
         R"("countryCode":"DE","connectedClients":4,"reachable":true,"pingMs":20,"bestPingMs":18,)"
         R"("successfulTests":3,"failedTests":1,"error":"x"})"},
        {"QuickConnectProxyPing empty", encoded(QuickConnectProxyPing{}),
         R"({"proxyId":"","name":"","ipAddress":"","port":0,"pingPort":0,"reachable":false,"successfulTests":0,)"
         R"("failedTests":0})"},
        {"GameOption", encoded(GameOption{"x", "X", true, 7777, "tcp", "i", "n", "https://h", "https://n", true, "manual"}),
         R"({"id":"x","name":"X","enabled":true,"defaultPort":7777,"protocol":"tcp","icon":"i","notice":"n",)"
         R"("helpUrl":"https://h","noticeUrl":"https://n","custom":true,"mode":"manual"})"},
        {"GameOption empty", encoded(GameOption{}),
         R"({"id":"","name":"","enabled":true,"defaultPort":0,"protocol":""})"},
        {"GameStatusEvent",
         encoded(GameStatusEvent{true, "Valheim", "valheim", "0.0.0.0", 2456, "udp", 42, "valheim_server", "/srv",
                                 {{"Query", "udp", "0.0.0.0", 2457}}}),
         R"({"isRunning":true,"gameName":"Valheim","gameId":"valheim","detectedHost":"0.0.0.0","detectedPort":2456,)"
         R"("protocol":"udp","pid":42,"processName":"valheim_server","workingDir":"/srv",)"
         R"("additionalPorts":[{"label":"Query","protocol":"udp","host":"0.0.0.0","port":2457}]})"},
        {"GameStatusEvent empty", encoded(GameStatusEvent{}), R"({"isRunning":false,"detectedPort":0,"protocol":""})"},
        {"CustomExecutableInfo", encoded(CustomExecutableInfo{"/g/x.exe", "x.exe", "x", "data:i"}),
         R"({"path":"/g/x.exe","processName":"x.exe","displayName":"x","iconDataUrl":"data:i"})"},
        {"CustomExecutableInfo empty", encoded(CustomExecutableInfo{}),
         R"({"path":"","processName":"","displayName":""})"},
        {"GamePresentation", encoded(GamePresentation{"v", "V", "i", "n", "/h", "/n"}),
         R"({"id":"v","name":"V","icon":"i","notice":"n","helpUrl":"/h","noticeUrl":"/n"})"},
        {"GamePresentation empty", encoded(GamePresentation{}), R"({"id":"","name":""})"},
        {"ProcessInfo",
         encoded(ProcessInfo{42, "java", "java -jar s.jar", "/srv", "0.0.0.0", 25565, "minecraft", "Minecraft",
                             {{"Query", "udp", "0.0.0.0", 25566}}}),
         R"({"pid":42,"name":"java","commandLine":"java -jar s.jar","workingDir":"/srv","detectedHost":"0.0.0.0",)"
         R"("detectedPort":25565,"gameId":"minecraft","gameName":"Minecraft",)"
         R"("additionalPorts":[{"label":"Query","protocol":"udp","host":"0.0.0.0","port":25566}]})"},
        {"ProcessInfo empty", encoded(ProcessInfo{}),
         R"({"pid":0,"name":"","commandLine":"","detectedHost":"","detectedPort":0,"gameId":"","gameName":""})"},
        {"ForwardConfig", encoded(ForwardConfig{"f-1", "tcp", 30001, "127.0.0.1", 25565, true, "java"}),
         R"({"id":"f-1","protocol":"tcp","serverPort":30001,"clientHost":"127.0.0.1","clientPort":25565,)"
         R"("active":true,"processName":"java"})"},
        {"ForwardConfig empty", encoded(ForwardConfig{}),
         R"({"id":"","protocol":"","serverPort":0,"clientHost":"","clientPort":0,"active":false})"},
    });
}

TEST(RecordFixtures, EventPayloads) {
    RecordingSink sink;
    emitConnectionStatus(sink, ConnectionStatus{true, "1.2.3.4", 443, "", false, 0});
    // ASSERT so that events[0] is never read when nothing was emitted.
    ASSERT_EQ(sink.events.size(), 1u);
    // The connection:status payload lists its keys alphabetically, error before host, and keeps
    // error even when it is empty. encodeRecord for the same record keeps the declared order and
    // drops an empty error.
    EXPECT_EQ(sink.events[0], R"(connection:status {"connected":true,"error":"","host":"1.2.3.4","port":443,)"
                              R"("reconnecting":false,"retryInSeconds":0})");
}

// Each input decodes and writes back as the expected text.
TEST(RecordFixtures, Decoding) {
    // Re-encodes a decoded value, so decoding is checked through the encoding already pinned
    // above. On failure the string starts with "error: " and cannot match, so the failure message
    // shows the decoder's text.
    auto again = [](const auto& result) { return result ? encoded(*result) : "error: " + result.errorText(); };
    // These inputs show several decoding rules. Unknown keys are ignored and null counts as
    // absent. A port given as a numeric string decodes as a number. A partial pendingUpdate fills
    // its other members with empty strings. Token accepts snake-case keys and numeric strings, and
    // when proxy_name and proxyName are both present the camel-case value is kept. A profile port
    // without protocol or host gets empty strings for both.
    expectAll({
        {"AuthData", again(decoded<AuthData>(R"({"userId":7,"userEmail":"e","extra":1,"steamPersonaName":null})")),
         R"({"accessToken":"","refreshToken":"","userId":7,"userEmail":"e"})"},
        {"SessionData with a numeric string port",
         again(decoded<SessionData>(R"({"tokenId":3,"ports":[{"protocol":"tcp","port":"25565"},{"port":7}]})")),
         R"({"tokenId":3,"token":"","proxyId":"","proxyName":"","proxyIp":"","proxyPort":0,"connectedAt":0,)"
         R"("expiresAt":"","ports":[{"protocol":"tcp","port":25565},{"protocol":"","port":7}]})"},
        {"UpdateSettings",
         again(decoded<UpdateSettings>(R"({"minimizeToTray":null,"disconnectSurveyEnabled":true,"locale":"fr",)"
                                       R"("pendingUpdate":{"latestVersion":"2.0"}})")),
         R"({"autoCheckEnabled":false,"autoInstallEnabled":false,"minimizeToTray":null,"autoReconnectEnabled":false,)"
         R"("locale":"fr","region":"","lastCheckAt":"","disconnectSurveyEnabled":true,"skipVersion":"",)"
         R"("pendingUpdate":{"currentVersion":"","latestVersion":"2.0","downloadedAt":"","filePath":""}})"},
        {"Token in snake case with numeric strings",
         again(decoded<Token>(R"({"id":"12","expires_in":"60","proxy_name":"Snake","proxyName":"Camel",)"
                              R"("max_ports":"3","global_max_ports":4,"user_max_ports":"5","proxy_address":"a:1",)"
                              R"("expires_at":"x","allow_any_non_privileged":true,)"
                              R"("ports":[{"protocol":"tcp","port":"25565"}]})")),
         R"({"id":12,"token":"","jti":"","expiresAt":"x","expires_in":60,"proxyId":"","proxyAddress":"a:1",)"
         R"("proxyName":"Camel","ports":[{"protocol":"tcp","port":25565}],"allowAnyNonPrivileged":true,)"
         R"("maxPorts":3,"globalMaxPorts":4,"userMaxPorts":5,"status":"","createdAt":"","isActive":false,)"
         R"("reservedByCloudServer":false})"},
        {"CustomForwardProfile",
         again(decoded<CustomForwardProfile>(R"({"name":"X","ports":[{"port":7777,"remotePort":1}],"mode":null})")),
         R"({"id":"","name":"X","mode":"","enabled":false,"protocol":"",)"
         R"("ports":[{"protocol":"","host":"","port":7777,"remotePort":1}]})"},
        {"GameConfig round trip", again(decoded<GameConfig>(encoded(filledGame()))), encoded(filledGame())},
    });
    // Decoded directly rather than through decoded<T>. The user id arrives as the string "77" and
    // is written back as the number 77, and the missing refreshToken is no error.
    auto login = decodeRecord<LoginResponse>(Json::parse(R"({"accessToken":"a","user":{"id":"77","email":"e"}})"));
    ASSERT_TRUE(login) << login.errorText();
    EXPECT_EQ(login->AccessToken, "a");
    EXPECT_EQ(loginEncoded(*login), R"({"id":77,"email":"e"})");
    // Takes raw text rather than parsed JSON, and the extra key is ignored.
    auto command = decodeInstanceCommand(R"({"command":"show","args":"x","more":1})");
    ASSERT_TRUE(command) << command.errorText();
    // Joining with a separator checks both members in one comparison.
    EXPECT_EQ(command->command + "|" + command->args, "show|x");
}

// Numeric strings are accepted only where a decoder allows them, and these cases pin where that
// stops.
TEST(RecordFixtures, WrongTypesAreErrors) {
    // AuthData userId rejects the string "7", unlike Token id and the LoginResponse user id. A
    // top-level array is not a record.
    EXPECT_FALSE(decoded<AuthData>(R"({"userId":"7"})"));
    EXPECT_FALSE(decoded<AuthData>(R"([])"));
    // ports must be an array, and a port given as a string must be all digits.
    EXPECT_FALSE(decoded<SessionData>(R"({"ports":{}})"));
    EXPECT_FALSE(decoded<SessionData>(R"({"ports":[{"port":"x"}]})"));
    // minimizeToTray takes true, false or null, but not a string.
    EXPECT_FALSE(decoded<UpdateSettings>(R"({"minimizeToTray":"yes"})"));
    // "4a2" is not wholly numeric and 1.5 is not a whole number, so both fail, although Token
    // accepts "12".
    EXPECT_FALSE(decoded<Token>(R"({"id":"4a2"})"));
    EXPECT_FALSE(decoded<Token>(R"({"max_ports":1.5})"));
    // Profile ports and GameConfig scores reject numeric strings that SessionData ports accept,
    // and list items must have the element type.
    EXPECT_FALSE(decoded<CustomForwardProfile>(R"({"ports":[{"port":"1"}]})"));
    EXPECT_FALSE(decoded<GameConfig>(R"({"scoring":{"typicalPort":"3"}})"));
    EXPECT_FALSE(decoded<GameConfig>(R"({"processNames":[1]})"));
    // A user id given as a string must be numeric, and a command must be a string.
    EXPECT_FALSE(decodeRecord<LoginResponse>(Json::parse(R"({"user":{"id":"x"}})")));
    EXPECT_FALSE(decodeInstanceCommand(R"({"command":1})"));
}

}  // namespace
}  // namespace tarnwick
