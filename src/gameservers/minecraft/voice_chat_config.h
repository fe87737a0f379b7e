#pragma once
// The voice-chat plugin's server configuration ("voicechat-server.properties"): the client owns three keys (the
// local UDP port, the address it binds and the public address players' clients are told), so that voice reaches
// the server through the relay. Every other line of the file stays as it was.

#include "core/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr int kVoiceChatPort = 24454;

struct VoiceChatAddress {
    int localPort = kVoiceChatPort;
    std::string publicHost;
    int publicPort = 0;
};

// Sets the owned keys of one file (created with its folder when missing). True when the file changed, which means a
// running server must restart to use the new values.
Result<bool> writeVoiceChatConfigFile(const std::filesystem::path& path, const VoiceChatAddress& address);

struct VoiceChatConfigOptions {
    bool createIfMissing = false;  // write plugins/voicechat/ when no configuration exists yet
    bool search = false;           // look for the file anywhere in the server folder (not in worlds, logs, ...)
};

// Writes the configuration of a server folder: the plugin's and the mod's usual places that exist, else what the
// options allow. True when any file changed.
Result<bool> writeVoiceChatServerConfig(const std::filesystem::path& serverFolder, const VoiceChatAddress& address,
                                        VoiceChatConfigOptions options);

}  // namespace tarnwick
