#pragma once
// Where the window lets a page go. The window shows the client's own interface and nothing else: a link that leaves
// the interface's origin opens in the user's browser, so no outside page ever runs beside the bridge's secret.

#include <string_view>

namespace tarnwick {

enum class NavigationChoice {
    Load,           // the interface itself (same scheme, host and port) or an about: page
    OpenInBrowser,  // an http or https address the user asked for, by a click or as a new window
    Refuse,         // anything else: other schemes, and pages that try to move the window by themselves
};

NavigationChoice chooseNavigation(std::string_view interfaceURL, std::string_view target, bool userGesture,
                                  bool newWindow);

}  // namespace tarnwick
