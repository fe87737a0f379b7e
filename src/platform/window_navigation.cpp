/*
 * Decides for each navigation whether the window loads the target, hands it to the browser or
 * refuses it, by comparing the web origins (scheme, host and port) of the target and of the
 * interface URL.
 */
#include "platform/window_navigation.h"

#include "core/text.h"

#include <boost/url/parse.hpp>

#include <optional>
#include <string>

namespace tarnwick {

namespace {

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> webOrigin(std::string_view url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    Origin origin{text::toLower(parsed->scheme()), text::toLower(parsed->encoded_host()), std::string(parsed->port())};
    if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
    if (origin.host.empty()) return std::nullopt;
    if (origin.port.empty()) origin.port = origin.scheme == "https" ? "443" : "80";
    return origin;
}

}  // namespace

NavigationChoice chooseNavigation(std::string_view interfaceURL, std::string_view target, bool userGesture,
                                  bool newWindow) {
    // about: pages load in place but may never open a new window.
    if (text::startsWith(text::toLower(target), "about:"))
        return newWindow ? NavigationChoice::Refuse : NavigationChoice::Load;
    auto targetOrigin = webOrigin(target);
    // A target without a web origin (other scheme, no host, unparsable) loads only when it is
    // exactly the interface URL.
    if (!targetOrigin) return target == interfaceURL ? NavigationChoice::Load : NavigationChoice::Refuse;
    if (auto home = webOrigin(interfaceURL); home && *home == *targetOrigin) return NavigationChoice::Load;
    // A different web origin goes to the browser only on a click or a new-window request; a page
    // moving the window by itself is refused.
    return userGesture || newWindow ? NavigationChoice::OpenInBrowser : NavigationChoice::Refuse;
}

}  // namespace tarnwick
