/*
 * Compares this client's info map with a listed session's client fields to decide whether the
 * session is this client's own.
 */
#include "connection/session_match.h"

namespace tarnwick {

namespace {
std::string infoValue(const std::map<std::string, std::string>& info, const std::string& key) {
    auto it = info.find(key);
    // A missing key reads as empty, which counts as unset in the comparisons below.
    return it == info.end() ? "" : it->second;
}
}  // namespace

bool isSameClientSession(const std::map<std::string, std::string>& clientInfo, const APISession& session) {
    const std::pair<const std::string*, std::string> pairs[] = {
        {&session.ClientName, infoValue(clientInfo, "client_name")},
        {&session.ClientType, infoValue(clientInfo, "client_type")},
        {&session.ClientOS, infoValue(clientInfo, "client_os")},
        {&session.ClientArch, infoValue(clientInfo, "client_arch")},
    };
    int equal = 0;
    for (const auto& [theirs, ours] : pairs) {
        if (theirs->empty() || ours.empty()) continue;
        if (*theirs != ours) return false;
        ++equal;
    }
    // Example: name, type and arch equal with OS empty on one side counts three and passes; only
    // name and type equal counts two and fails.
    if (equal < 3) return false;
    std::string purpose = infoValue(clientInfo, "client_purpose");
    // Purpose and version can only veto a match: an empty side on either is never a mismatch.
    if (!session.ClientPurpose.empty() && !purpose.empty() && session.ClientPurpose != purpose) return false;
    std::string version = infoValue(clientInfo, "client_version");
    if (!session.ClientVersion.empty() && !version.empty() && session.ClientVersion != version) return false;
    return true;
}

}  // namespace tarnwick
