/*
 * Tests chooseNavigation. From the home URL, the target, whether a user gesture started the
 * navigation and whether it asks for a new window, it decides whether the target loads in the app
 * window, opens in the system browser, or is refused.
 */
#include "platform/window_navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnwick;

TEST(WindowNavigation, OnlyTheInterfaceLoadsInTheWindow) {
    const std::string home = "http://127.0.0.1:41234/?secret=s3";
    struct Case {
        std::string target;
        bool userGesture;
        bool newWindow;
        NavigationChoice expected;
    };
    // What loads in place is any path or fragment under the home URL's scheme, host and port, with
    // the scheme matched regardless of case, plus about:blank unless it asks for a new window.
    // Other http or https targets go to the browser when a gesture started them or they ask for a
    // new window, and are refused otherwise. Every other scheme, and an empty target, is refused.
    for (const auto& c : std::vector<Case>{
             {"http://127.0.0.1:41234/", false, false, NavigationChoice::Load},
             {"HTTP://127.0.0.1:41234/assets/app.js#x", false, false, NavigationChoice::Load},
             {"http://127.0.0.1:41234/settings", true, true, NavigationChoice::Load},
             {"about:blank", false, false, NavigationChoice::Load},
             {"about:blank", false, true, NavigationChoice::Refuse},
             // Another port on loopback is another program (a sign-in callback page, say): the browser's.
             {"http://127.0.0.1:8080/", true, false, NavigationChoice::OpenInBrowser},
             {"http://localhost:41234/", true, false, NavigationChoice::OpenInBrowser},
             {"https://127.0.0.1:41234/", true, false, NavigationChoice::OpenInBrowser},
             {"https://example.org/help", true, false, NavigationChoice::OpenInBrowser},
             {"https://example.org/help", false, true, NavigationChoice::OpenInBrowser},
             // A page that moves the window away by itself is stopped, and so is every other scheme.
             {"https://example.org/", false, false, NavigationChoice::Refuse},
             {"file:///etc/passwd", true, false, NavigationChoice::Refuse},
             {"javascript:alert(1)", true, false, NavigationChoice::Refuse},
             {"data:text/html,<p>x</p>", true, true, NavigationChoice::Refuse},
             {"", true, false, NavigationChoice::Refuse},
         }) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(chooseNavigation(home, c.target, c.userGesture, c.newWindow), c.expected);
    }
}

TEST(WindowNavigation, APlaceholderPageKeepsEverythingElseOut) {
    // With about:blank as home, only about:blank loads in place. The loopback address is then
    // treated like any other site: refused without a gesture, while a clicked external link still
    // opens in the browser.
    EXPECT_EQ(chooseNavigation("about:blank", "about:blank", false, false), NavigationChoice::Load);
    EXPECT_EQ(chooseNavigation("about:blank", "http://127.0.0.1:41234/", false, false), NavigationChoice::Refuse);
    EXPECT_EQ(chooseNavigation("about:blank", "https://example.org/", true, false), NavigationChoice::OpenInBrowser);
}
