#include "shell/services/navigation_rule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tessaly::shell::decide_navigation;
using tessaly::shell::NavigationOutcome;
using tessaly::shell::PageNavigation;

constexpr auto proceed = NavigationOutcome::proceed;
constexpr auto outside = NavigationOutcome::open_outside;
constexpr auto drop = NavigationOutcome::drop;

struct Case {
  const char* url;
  bool new_window;
  bool gesture;
  bool redirected;
  NavigationOutcome development;  // origins: the dev server's and the app's own (waiting page)
  NavigationOutcome production;   // origins: the carried UI's alone
};

TEST(NavigationRule, LetsAFramesEmptyOrInlineDocumentThroughWhereFramesCannotBeToldApart) {
  const std::vector<std::string> origins = {"http://localhost:1430"};
  for (const char* url : {"about:blank", "about:srcdoc"}) {
    EXPECT_EQ(decide_navigation({.url = url, .maybe_frame = true}, origins), proceed) << url;
    EXPECT_EQ(decide_navigation({.url = url, .maybe_frame = false}, origins), drop) << url;
    EXPECT_EQ(decide_navigation({.url = url, .new_window = true, .user_gesture = true, .maybe_frame = true}, origins),
              drop)
        << url;
  }
  for (const char* url : {"about:blank#x", "about:srcdoc?x", "about:config", "ABOUT:BLANK", "https://example.com/"}) {
    EXPECT_EQ(decide_navigation({.url = url, .maybe_frame = true}, origins), drop) << url;
  }
}

TEST(NavigationRule, KeepsTheWindowOnItsOwnOriginsAndSendsTheUsersWebLinksOutside) {
  const std::vector<std::string> development = {"http://localhost:1430", "tessaly://localhost"};
  const std::vector<std::string> production = {"tessaly://localhost"};
  for (const Case& c : std::vector<Case>{
           // The UI's own pages, reloads and redirects within the origin.
           {"http://localhost:1430/index.html", false, false, false, proceed, drop},
           {"http://LOCALHOST:1430/settings?x=1#y", false, true, true, proceed, drop},
           {"http://localhost:1430", false, false, true, proceed, drop},
           {"tessaly://localhost/__tessaly/waiting", false, false, false, proceed, proceed},
           {"tessaly://localhost/index.html", false, true, false, proceed, proceed},
           // Another origin: a script's navigation or a redirect is dropped,
           // the user's own link goes outside.
           {"https://example.com/", false, false, false, drop, drop},
           {"https://example.com/", false, true, false, outside, outside},
           {"https://example.com/", false, true, true, drop, drop},
           {"http://localhost:1431/index.html", false, true, false, outside, outside},
           {"http://127.0.0.1:1430/index.html", false, false, false, drop, drop},
           {"https://localhost:1430/index.html", false, false, false, drop, drop},
           {"http://localhost:1430@example.com/", false, true, false, outside, outside},
           {"http://localhost:1430@example.com/", false, false, false, drop, drop},
           // New windows never open; the user's web links go outside, even
           // to the UI's origin only when that is not the window's.
           {"http://localhost:1430/index.html", true, true, false, drop, outside},
           {"https://example.com/", true, true, false, outside, outside},
           {"https://example.com/", true, false, false, drop, drop},
           {"tessaly://localhost/index.html", true, true, false, drop, drop},
           // No origin of the window's, and not for the opener either.
           {"file:///etc/passwd", false, true, false, drop, drop},
           {"about:blank", false, false, false, drop, drop},
           {"data:text/html,<p>x</p>", false, true, false, drop, drop},
           {"blob:http://localhost:1430/0b5e", false, true, false, drop, drop},
           {"mailto:someone@example.com", false, true, false, drop, drop},
           {"javascript:alert(1)", false, true, false, drop, drop},
           {"", false, true, false, drop, drop},
       }) {
    const PageNavigation navigation{
        .url = c.url, .new_window = c.new_window, .user_gesture = c.gesture, .redirected = c.redirected};
    EXPECT_EQ(decide_navigation(navigation, development), c.development)
        << c.url << " new window " << c.new_window << " gesture " << c.gesture << " redirected " << c.redirected;
    EXPECT_EQ(decide_navigation(navigation, production), c.production)
        << c.url << " new window " << c.new_window << " gesture " << c.gesture << " redirected " << c.redirected;
  }
}

}  // namespace
