// The local Minecraft servers, their plugins and the servers folder, as the interface calls them.

#include "app/app.h"
#include "bridge/operation_helpers.h"

namespace tarnwick::bridge {

using namespace ops;

// These entries are appended after the core operations by table() in operation_table.cpp. A name
// repeated from the core list would never be found, because lookup returns the first match.
std::vector<Operation> minecraftServerOperations() {
    using A = const OperationArgs&;
    using S = std::string;
    // Each entry follows the same shape as the core list: name, positional parameters, TypeScript
    // result type, and a captureless handler.
    return {
        {"GetMinecraftServers", {}, recordType<MinecraftServer>("[]"),
         [](App& app, A) -> Reply { return listOf(app.GetMinecraftServers(), asRecord); }},
        {"GetPaperVersions", {}, recordType<PaperVersion>("[]"),
         [](App& app, A) { return reply(app.GetPaperVersions(), listWith(asRecord)); }},
        {"CreatePaperServer", {{"request", recordType<CreatePaperServerRequest>()}}, recordType<MinecraftServer>(),
         [](App& app, A args) {
             // The request record is the only argument; on success the new server comes back in
             // its record form.
             return with<CreatePaperServerRequest>(args, [&](CreatePaperServerRequest request) {
                 return reply(app.CreatePaperServer(request), asRecord);
             });
         }},
        {"StartMinecraftServer", {{"id", "string"}}, "null",
         [](App& app, A args) { return with<S>(args, [&](S id) { return done(app.StartMinecraftServer(id)); }); }},
        {"StopMinecraftServer", {{"id", "string"}}, "null",
         [](App& app, A args) { return with<S>(args, [&](S id) { return done(app.StopMinecraftServer(id)); }); }},
        {"RestartMinecraftServer", {{"id", "string"}}, "null",
         [](App& app, A args) { return with<S>(args, [&](S id) { return done(app.RestartMinecraftServer(id)); }); }},
        {"DeleteMinecraftServer", {{"id", "string"}}, "null",
         [](App& app, A args) { return with<S>(args, [&](S id) { return done(app.DeleteMinecraftServer(id)); }); }},
        {"OpenMinecraftServerDirectory", {{"id", "string"}}, "null",
         [](App& app, A args) {
             return with<S>(args, [&](S id) { return done(app.OpenMinecraftServerDirectory(id)); });
         }},
        {"GetMinecraftServerConsole", {{"id", "string"}}, recordType<MinecraftConsoleEntry>("[]"),
         [](App& app, A args) {
             // The console comes back as a plain vector, so the handler returns listOf's JSON
             // directly and declares "-> Reply".
             return with<S>(args, [&](S id) -> Reply { return listOf(app.GetMinecraftServerConsole(id), asRecord); });
         }},
        {"SendMinecraftServerCommand", {{"id", "string"}, {"command", "string"}}, "null",
         [](App& app, A args) {
             // The arguments are decoded in order, id first and command second.
             return with<S, S>(args, [&](S id, S command) { return done(app.SendMinecraftServerCommand(id, command)); });
         }},
        {"GetMinecraftServerSettings", {{"id", "string"}}, recordType<MinecraftServerSettings>(),
         [](App& app, A args) {
             return with<S>(args, [&](S id) { return reply(app.GetMinecraftServerSettings(id), asRecord); });
         }},
        {"UpdateMinecraftServerSettings",
         {{"id", "string"}, {"request", recordType<UpdateMinecraftServerSettingsRequest>()}},
         recordType<MinecraftServer>(),
         [](App& app, A args) {
             // The server id comes before the settings record. The answer is the updated server,
             // not the settings.
             return with<S, UpdateMinecraftServerSettingsRequest>(
                 args, [&](S id, UpdateMinecraftServerSettingsRequest request) {
                     return reply(app.UpdateMinecraftServerSettings(id, request), asRecord);
                 });
         }},
        {"GetMinecraftMemoryInfo", {}, recordType<MinecraftMemoryInfo>(),
         [](App& app, A) { return reply(app.GetMinecraftMemoryInfo(), asRecord); }},
        {"GetMinecraftDiskSpaceInfo", {}, recordType<DiskSpaceInfo>(),
         [](App& app, A) { return reply(app.GetMinecraftDiskSpaceInfo(), asRecord); }},
        {"DiscoverMinecraftWorlds", {}, recordType<MinecraftWorld>("[]"),
         [](App& app, A) { return reply(app.DiscoverMinecraftWorlds(), listWith(asRecord)); }},
        {"IsMinecraftClientProcessRunning", {{"pid", "number"}}, "boolean",
         [](App& app, A args) {
             // The pid is decoded as int, and the boolean is sent as a bare JSON value through
             // asValue.
             return with<int>(args, [&](int pid) { return reply(app.IsMinecraftClientProcessRunning(pid), asValue); });
         }},
        {"RetryMinecraftServerPortForward", {{"id", "string"}}, "null",
         [](App& app, A args) {
             return with<S>(args, [&](S id) { return done(app.RetryMinecraftServerPortForward(id)); });
         }},

        // Plugins.
        {"GetPaperPluginCatalog", {}, recordType<PaperPluginOption>("[]"),
         [](App& app, A) -> Reply { return listOf(app.GetPaperPluginCatalog(), asRecord); }},
        {"SearchPaperPlugins", {{"query", "string"}}, recordType<PaperPluginOption>("[]"),
         [](App& app, A args) {
             // Searching passes the query string through unchanged and answers a list of catalog
             // entries.
             return with<S>(args, [&](S query) { return reply(app.SearchPaperPlugins(query), listWith(asRecord)); });
         }},
        {"InstallMinecraftPlugin", {{"serverId", "string"}, {"projectId", "string"}}, recordType<MinecraftServer>(),
         [](App& app, A args) {
             return with<S, S>(args, [&](S serverId, S projectId) {
                 // Installing and removing a plugin both answer the server record after the
                 // change, so the page can replace its copy.
                 return reply(app.InstallMinecraftPlugin(serverId, projectId), asRecord);
             });
         }},
        {"RemoveMinecraftPlugin", {{"serverId", "string"}, {"fileName", "string"}}, recordType<MinecraftServer>(),
         [](App& app, A args) {
             return with<S, S>(args, [&](S serverId, S fileName) {
                 // Plugins are removed by file name, while they are installed by project id.
                 return reply(app.RemoveMinecraftPlugin(serverId, fileName), asRecord);
             });
         }},

        // The servers folder.
        {"GetGameServersDirectory", {}, "string",
         [](App& app, A) { return reply(app.GetGameServersDirectory(), asValue); }},
        {"ChooseGameServersDirectory", {{"current", "string"}}, "string",
         [](App& app, A args) {
             // The folder currently shown is passed in, and the chosen folder comes back as a
             // plain string.
             return with<S>(args, [&](S current) { return reply(app.ChooseGameServersDirectory(current), asValue); });
         }},
        {"ApplyGameServersDirectory", {{"folder", "string"}}, "string",
         [](App& app, A args) {
             // Applying a folder answers a string through asValue, the folder App reports.
             return with<S>(args, [&](S folder) { return reply(app.ApplyGameServersDirectory(folder), asValue); });
         }},
    };
}

}  // namespace tarnwick::bridge
