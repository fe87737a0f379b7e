/*
 * Builds the bridge's single operation table and dispatches calls through it. coreOperations lists
 * the App operations, each with its parameter names and TypeScript types and a captureless
 * handler. table() joins them once with the Minecraft server operations into a static vector that
 * lives until the program ends. callOperation looks up the name, checks that the arguments are a
 * JSON array of the declared length, and only then runs the handler. The handler decodes each
 * argument, calls App, and either encodes the result or passes App's error on; appOperations binds
 * callOperation to one App as the bridge's CallHandler.
 */
#include "bridge/operation_table.h"

#include "api/plan_records.h"
#include "api/port_probe_api.h"
#include "api/relay_records.h"
#include "api/session_records.h"
#include "app/app.h"
#include "bridge/operation_helpers.h"
#include "bridge/page_records.h"

#include <fmt/format.h>

#include <tuple>

namespace tarnwick::bridge {

namespace {

using namespace ops;

// Builds a fresh vector on each call; only table() calls it, so the lambdas here are turned into
// function pointers once. Every handler must stay captureless, because Operation stores a plain
// function pointer, not a std::function.
std::vector<Operation> coreOperations() {
    using A = const OperationArgs&;
    using S = std::string;
    // Each entry is name, parameter list, result type and handler, in the order of Operation's
    // fields. Parameter names are the page-facing camelCase spellings such as "proxyId", while the
    // locals use their own spellings. The page passes arguments by position in the order listed
    // here.
    return {
        // Lifecycle and build information.
        {"QuitApp", {}, "null", [](App& app, A) -> Reply { app.QuitApp(); return OrderedJson(nullptr); }},
        {"ShowWindow", {}, "null", [](App& app, A) -> Reply { app.ShowWindow(); return OrderedJson(nullptr); }},
        {"GetAppVersion", {}, "string", [](App& app, A) -> Reply { return OrderedJson(app.GetAppVersion()); }},
        {"GetBuildCapabilities", {}, recordType<BuildCapabilities>(),
         [](App& app, A) -> Reply { return encodeRecord(app.GetBuildCapabilities()); }},
        {"GetClientInfo", {}, "Record<string, string>",
         [](App& app, A) -> Reply { return OrderedJson(app.GetClientInfo()); }},

        // Region and links.
        {"GetAppRegion", {}, "string", [](App& app, A) -> Reply { return OrderedJson(app.GetAppRegion()); }},
        {"GetAvailableLocales", {}, "string[]",
         [](App& app, A) -> Reply { return OrderedJson(app.GetAvailableLocales()); }},
        {"GetDefaultLocale", {}, "string", [](App& app, A) -> Reply { return OrderedJson(app.GetDefaultLocale()); }},
        {"GetTelegramURL", {}, "string", [](App& app, A) -> Reply { return OrderedJson(app.GetTelegramURL()); }},
        {"GetHelpURL", {}, "string", [](App& app, A) -> Reply { return OrderedJson(app.GetHelpURL()); }},
        {"GetPurchaseLink", {{"plan", "string"}}, "string",
         [](App& app, A args) {
             // Handlers that build an OrderedJson directly need the explicit "-> Reply" so the
             // value converts to the Result the table expects. These are the calls whose App
             // method returns a plain value, not an outcome that can fail.
             return with<S>(args, [&](S plan) -> Reply { return OrderedJson(app.GetPurchaseLink(plan)); });
         }},
        {"SetAppRegion", {{"preference", "string"}}, recordType<RegionChange>(),
         [](App& app, A args) {
             // Here App's result goes through reply, so an App error becomes the call's error, and
             // a success is encoded as the record named by the result type.
             return with<S>(args, [&](S preference) { return reply(app.SetAppRegion(preference), asRecord); });
         }},

        // Service health and themes.
        {"GetAPIHealthStatus", {}, recordType<APIHealthEvent>(),
         [](App& app, A) -> Reply { return encodeRecord(app.GetAPIHealthStatus()); }},
        {"ManualCheckAPIHealth", {}, "null",
         [](App& app, A) -> Reply { app.ManualCheckAPIHealth(); return OrderedJson(nullptr); }},
        {"GetCustomThemes", {}, recordType<CustomThemesResponse>(),
         [](App& app, A) { return reply(app.GetCustomThemes(), asRecord); }},
        {"OpenThemesDirectory", {}, "null", [](App& app, A) { return done(app.OpenThemesDirectory()); }},

        // Stored state and settings.
        {"GetState", {}, recordType<AppState>(), [](App& app, A) -> Reply { return stateForPage(app.GetState()); }},
        {"LoadSession", {}, recordType<SessionData>(" | null"),
         [](App& app, A) -> Reply {
             // An absent stored session answers null, which is why the declared result type adds "
             // | null" to the record name.
             auto session = app.LoadSession();
             // The session goes through sessionForPage, not asRecord, so its token never reaches
             // the page.
             return session ? sessionForPage(*session) : OrderedJson(nullptr);
         }},
        {"GetUpdateSettings", {}, recordType<UpdateSettings>(),
         [](App& app, A) { return reply(app.GetUpdateSettings(), asRecord); }},
        {"SaveUpdateSettings", {{"settings", recordType<UpdateSettings>()}}, "null",
         [](App& app, A args) {
             // The decoded settings are taken by value, so they can be moved into App and not
             // copied a second time.
             return with<UpdateSettings>(args, [&](UpdateSettings settings) {
                 return done(app.SaveUpdateSettings(std::move(settings)));
             });
         }},

        // Account and access tokens.
        {"Login", {{"email", "string"}, {"password", "string"}}, recordType<LoginResponse>(),
         [](App& app, A args) {
             // Both strings are decoded in the order of the parameter list, email first. The reply
             // goes through loginForPage, so the page gets the user and never the tokens.
             return with<S, S>(args, [&](S email, S password) { return reply(app.Login(email, password), loginForPage); });
         }},
        {"Register", {{"email", "string"}, {"password", "string"}}, recordType<LoginResponse>(),
         [](App& app, A args) {
             // Register declares the same parameters and answers in the same form as Login.
             return with<S, S>(args,
                               [&](S email, S password) { return reply(app.Register(email, password), loginForPage); });
         }},
        {"Logout", {}, "null", [](App& app, A) -> Reply { app.Logout(); return OrderedJson(nullptr); }},
        {"GetTokens", {}, recordType<Token>("[]"), [](App& app, A) { return reply(app.GetTokens(), listWith(tokenForPage)); }},
        {"CreateToken",
         {{"proxyId", "string"}, {"ports", recordType<PortSpec>("[]")}, {"maxPorts", "number"}, {"duration", "string"}},
         recordType<Token>(),
         [](App& app, A args) {
             // The four arguments arrive in the order proxyId, ports, maxPorts, duration. maxPorts
             // is a TypeScript number but is decoded as int. The new token is encoded through
             // tokenForPage, so its value stays in the back end.
             return with<S, std::vector<PortSpec>, int, S>(args, [&](S proxyID, std::vector<PortSpec> ports, int maxPorts,
                                                                     S duration) {
                 return reply(app.CreateToken(proxyID, ports, maxPorts, duration), tokenForPage);
             });
         }},
        {"DeleteToken", {{"tokenId", "number"}}, "null",
         [](App& app, A args) {
             // The token id is decoded as a 64-bit integer, unlike the port and pid numbers
             // elsewhere, which are decoded as int.
             return with<std::int64_t>(args, [&](std::int64_t tokenID) { return done(app.DeleteToken(tokenID)); });
         }},
        {"CompleteGoogleLogin", {}, recordType<GoogleLoginResult>(),
         [](App& app, A) { return reply(app.CompleteGoogleLogin(), googleLoginForPage); }},
        // The same sign-in in steps, for a page that shows the address itself and may cancel.
        {"StartGoogleLogin", {}, recordType<GoogleLoginResult>(),
         [](App& app, A) { return reply(app.StartGoogleLogin(), googleLoginForPage); }},
        {"WaitForGoogleCallback", {{"port", "number"}}, recordType<GoogleLoginResult>(),
         [](App& app, A args) {
             // The page passes the port back as a number, decoded as int. Wait and Cancel for a
             // sign-in started in steps both take it.
             return with<int>(args,
                              [&](int port) { return reply(app.WaitForGoogleCallback(port), googleLoginForPage); });
         }},
        {"CancelGoogleLogin", {{"port", "number"}}, "null",
         [](App& app, A args) { return with<int>(args, [&](int port) { return done(app.CancelGoogleLogin(port)); }); }},
        {"OpenURL", {{"url", "string"}}, "null",
         [](App& app, A args) { return with<S>(args, [&](S url) { return done(app.OpenURL(url)); }); }},

        // Relays, ports, limits and traffic.
        {"GetProxies", {}, recordType<APIProxyInfo>("[]"),
         [](App& app, A) { return reply(app.GetProxies(), listWith(asRecord)); }},
        {"FindAvailablePorts", {{"request", recordType<APIFindAvailablePortsRequest>()}}, recordType<APIFindAvailablePortsResponse>(),
         [](App& app, A args) {
             // The whole request record is decoded from the single argument before App is called.
             // A malformed record is an error of the call, and App is never reached.
             return with<APIFindAvailablePortsRequest>(args, [&](APIFindAvailablePortsRequest request) {
                 return reply(app.FindAvailablePorts(request), asRecord);
             });
         }},
        {"CheckPorts", {{"ports", recordType<PortSpec>("[]")}, {"proxyId", "string"}}, recordType<APIPortCheckResult>(),
         [](App& app, A args) {
             // Unlike CreateToken, this takes the port list first and the relay id second, so a
             // caller must follow this parameter order.
             return with<std::vector<PortSpec>, S>(args, [&](std::vector<PortSpec> ports, S proxyID) {
                 return reply(app.CheckPorts(ports, proxyID), asRecord);
             });
         }},
        {"GetPortRanges", {{"proxyId", "string"}}, recordType<APIPortRangesInfo>(),
         [](App& app, A args) {
             // Takes one relay id and answers that relay's port ranges as a record.
             return with<S>(args, [&](S proxyID) { return reply(app.GetPortRanges(proxyID), asRecord); });
         }},
        {"GetUserLimits", {}, recordType<APIUserLimits>(), [](App& app, A) { return reply(app.GetUserLimits(), asRecord); }},
        {"GetProxyStats", {{"proxyId", "string"}}, recordType<ProxyStatsResponse>(),
         [](App& app, A args) {
             // Per-relay statistics take the relay id, while GetUserStats below takes no argument.
             return with<S>(args, [&](S proxyID) { return reply(app.GetProxyStats(proxyID), asRecord); });
         }},
        {"GetUserStats", {}, recordType<UserStatsResponse>(), [](App& app, A) { return reply(app.GetUserStats(), asRecord); }},

        // Tunnel sessions as the service sees them.
        {"GetActiveSessions", {}, recordType<APISessionsResponse>(),
         [](App& app, A) { return reply(app.GetActiveSessions(), asRecord); }},
        {"GetSessions", {{"params", "Record<string, string>"}}, recordType<APISessionsResponse>(),
         [](App& app, A args) {
             // The "Record<string, string>" argument is decoded into QueryParams and handed to App
             // whole.
             return with<QueryParams>(args, [&](QueryParams params) { return reply(app.GetSessions(params), asRecord); });
         }},
        {"GetSessionStats", {{"params", "Record<string, string>"}}, recordType<APISessionStatsResponse>(),
         [](App& app, A args) {
             // Takes the same kind of query map as GetSessions but answers statistics instead of
             // the session list.
             return with<QueryParams>(args,
                                      [&](QueryParams params) { return reply(app.GetSessionStats(params), asRecord); });
         }},

        // Plans and promo codes.
        {"GetPlans", {}, recordType<Plan>("[]"), [](App& app, A) { return reply(app.GetPlans(), listWith(asRecord)); }},
        {"GetUserPlan", {}, recordType<GetUserPlanResponse>(), [](App& app, A) { return reply(app.GetUserPlan(), asRecord); }},
        {"ValidatePromoCode", {{"code", "string"}}, recordType<ValidatePromoCodeResponse>(),
         [](App& app, A args) {
             // ValidatePromoCode and ApplyPromoCode take the same single code argument but answer
             // different records.
             return with<S>(args, [&](S code) { return reply(app.ValidatePromoCode(code), asRecord); });
         }},
        {"ApplyPromoCode", {{"code", "string"}}, recordType<ApplyPromoCodeResponse>(),
         [](App& app, A args) {
             // Applying a code goes through reply, so a refused code comes back as the call's
             // error, not as a record.
             return with<S>(args, [&](S code) { return reply(app.ApplyPromoCode(code), asRecord); });
         }},

        // The tunnel and quick connect.
        {"DisconnectFromProxy", {}, "null", [](App& app, A) { return done(app.DisconnectFromProxy()); }},
        {"GetConnectionStatus", {}, recordType<ConnectionStatus>(),
         [](App& app, A) -> Reply { return encodeRecord(app.GetConnectionStatus()); }},
        {"QuickConnectMinecraftWithOptions", {{"options", recordType<QuickConnectOptions>()}}, recordType<QuickConnectResult>(),
         [](App& app, A args) {
             // The result goes through quickConnectForPage, which leaves out the relay token
             // before the page sees it.
             return with<QuickConnectOptions>(args, [&](QuickConnectOptions options) {
                 return reply(app.QuickConnectMinecraftWithOptions(options), quickConnectForPage);
             });
         }},
        {"GetQuickConnectProxyPings", {}, recordType<QuickConnectProxyPing>("[]"),
         [](App& app, A) { return reply(app.GetQuickConnectProxyPings(), listWith(asRecord)); }},
        {"CancelAutoReconnect", {}, "null", [](App& app, A) { return done(app.CancelAutoReconnect()); }},
        {"GetConnectionSettings", {}, recordType<UpdateSettings>(),
         [](App& app, A) { return reply(app.GetConnectionSettings(), asRecord); }},
        {"SaveConnectionSettings", {{"settings", recordType<UpdateSettings>()}}, "null",
         [](App& app, A args) {
             // The connection settings use the same UpdateSettings record type as
             // SaveUpdateSettings, both on the way in and in GetConnectionSettings' answer.
             return with<UpdateSettings>(args,
                                         [&](UpdateSettings settings) { return done(app.SaveConnectionSettings(settings)); });
         }},
        {"StartPortProbe", {{"probeType", "string"}}, recordType<PortProbeJob>(),
         [](App& app, A args) {
             // Starting a probe answers a PortProbeJob. GetPortProbe below takes a probe id and
             // answers the same record type.
             return with<S>(args, [&](S probeType) { return reply(app.StartPortProbe(probeType), asRecord); });
         }},
        {"GetPortProbe", {{"probeId", "string"}}, recordType<PortProbeJob>(),
         [](App& app, A args) {
             // Takes the probe id as a string and answers the job's current record.
             return with<S>(args, [&](S probeID) { return reply(app.GetPortProbe(probeID), asRecord); });
         }},

        // Games and custom profiles.
        {"GetGames", {}, recordType<GameOption>("[]"), [](App& app, A) -> Reply { return listOf(app.GetGames(), asRecord); }},
        {"SetSelectedGame", {{"id", "string"}}, "string",
         [](App& app, A args) {
             // SetSelectedGame returns a plain string that is sent straight back, so this call
             // cannot fail after its argument decodes.
             return with<S>(args, [&](S id) -> Reply { return OrderedJson(app.SetSelectedGame(id)); });
         }},
        {"GetSelectedGame", {}, "string", [](App& app, A) -> Reply { return OrderedJson(app.GetSelectedGame()); }},
        {"DetectGame", {{"id", "string"}}, recordType<GameStatusEvent>(),
         [](App& app, A args) { return with<S>(args, [&](S id) -> Reply { return encodeRecord(app.DetectGame(id)); }); }},
        {"GetGameStatus", {}, recordType<GameStatusEvent>(), [](App& app, A) -> Reply { return encodeRecord(app.GetGameStatus()); }},
        {"GetCustomForwardProfiles", {}, recordType<CustomForwardProfile>("[]"),
         [](App& app, A) -> Reply { return listOf(app.GetCustomForwardProfiles(), asRecord); }},
        {"ChooseCustomGameExecutable", {}, recordType<CustomExecutableInfo>(" | null"),
         [](App& app, A) {
             // The chooser's result is optional, so a custom encoder answers null when nothing was
             // chosen. The declared type adds " | null" to match.
             return reply(app.ChooseCustomGameExecutable(), [](const std::optional<CustomExecutableInfo>& info) {
                 return info ? encodeRecord(*info) : OrderedJson(nullptr);
             });
         }},
        {"SaveCustomForwardProfile", {{"profile", recordType<CustomForwardProfile>()}}, recordType<CustomForwardProfile>(),
         [](App& app, A args) {
             // The profile record is decoded, saved, and answered as the record App returns.
             return with<CustomForwardProfile>(args, [&](CustomForwardProfile profile) {
                 return reply(app.SaveCustomForwardProfile(profile), asRecord);
             });
         }},
        {"DeleteCustomForwardProfile", {{"id", "string"}}, "null",
         [](App& app, A args) { return with<S>(args, [&](S id) { return done(app.DeleteCustomForwardProfile(id)); }); }},
    };
}

// The static is initialised once, on first use; C++ makes that initialisation thread-safe. After
// that, every lookup shares the same vector.
const std::vector<Operation>& table() {
    static const std::vector<Operation> operations = [] {
        auto all = coreOperations();
        auto minecraft = minecraftServerOperations();
        // The core operations come first, so a name present in both lists would resolve to the
        // core entry in findOperation. Move iterators take over the parameter vectors instead of
        // copying them.
        all.insert(all.end(), std::make_move_iterator(minecraft.begin()), std::make_move_iterator(minecraft.end()));
        return all;
    }();
    return operations;
}

// Joins the parameter names with ", " for the count error; for Login the result is "email,
// password", and for an operation with no parameters it is "".
std::string parameterList(const Operation& op) {
    std::string names;
    for (const auto& param : op.params) names += (names.empty() ? "" : ", ") + std::string(param.name);
    return names;
}

}  // namespace

// The span views the static vector, so it stays valid for the rest of the program.
std::span<const Operation> operationTable() { return table(); }

// The scan is linear and returns the first entry with the name, or null. The pointer it returns
// points into the static table.
const Operation* findOperation(std::string_view name) {
    for (const auto& op : table()) {
        if (op.name == name) return &op;
    }
    return nullptr;
}

// The checks run in a fixed order: an unknown name, then a non-array, then a wrong count. Type
// errors are left to the handler's decoding.
Result<OrderedJson> callOperation(App& app, std::string_view name, const Json& args) {
    const Operation* op = findOperation(name);
    if (!op) return errorf("unknown operation \"{}\"", name);
    if (!args.is_array()) return errorf("{}: the arguments must be an array", name);
    // For example, Login called with ["a"] fails as "Login: takes 2 arguments (email, password),
    // got 1". DeleteToken called with [] fails as "DeleteToken: takes 1 argument (tokenId), got
    // 0".
    if (args.size() != op->params.size()) {
        // An operation without parameters gets the shorter text, for example "GetState: takes no
        // arguments, got 2".
        if (op->params.empty()) return errorf("{}: takes no arguments, got {}", name, args.size());
        return errorf("{}: takes {} argument{} ({}), got {}", name, op->params.size(), op->params.size() == 1 ? "" : "s",
                      parameterList(*op), args.size());
    }
    // The count has already matched, so the handler receives the operation's own name and
    // parameter list together with the arguments.
    return op->handler(app, OperationArgs(op->name, op->params, args));
}

// The handler keeps a reference to app, so it must not be called after that App is gone.
CallHandler appOperations(App& app) {
    return [&app](std::string_view op, const Json& args) { return callOperation(app, op, args); };
}

}  // namespace tarnwick::bridge
