#pragma once
// Where a window's top-level page may go, decided once for every backend. A
// window has no address bar: it shows the UI's pages (and, in a development
// build, the host's own waiting page) and nothing else, so that no page,
// drop or redirect can put another site in the UI's place. A navigation
// elsewhere is cancelled; an http(s) one the user asked for (a link
// clicked, a link dropped) goes to the link opener instead, by the same
// checks as a page's own call to open a URL.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/access/access_policy.hpp"
#include "shell/bridge/page_calls.hpp"

namespace tessaly::shell {

// A navigation as the web view reports it before it starts.
struct PageNavigation {
  std::string_view url;
  // Asks for a window of its own: pages never get one.
  bool new_window = false;
  // Started by the user (a click, a key, a drop), not by a script alone.
  bool user_gesture = false;
  // A server's redirect of a navigation under way: where it leads is the
  // server's choice, not the user's.
  bool redirected = false;
  // The web view cannot tell a frame's navigation from the top frame's
  // (WebKitGTK asks about both alike).
  bool maybe_frame = false;
};

enum class NavigationOutcome {
  proceed,       // the view loads it
  open_outside,  // cancelled; the link opener gets the URL
  drop,          // cancelled, and nothing else happens
};

// `origins`: the origins (Url::origin(), "http://localhost:1430") the
// window's page may have. A navigation in place to one of them proceeds; a
// new window never does. What cannot proceed is opened outside when the user
// asked for it, it was not redirected and it is an http or https URL of
// another origin; otherwise it is dropped. A URL that cannot be read as an
// http(s) URL or one of the app's own scheme (about:, data:, file:, blob:,
// ...) has no origin of the window's, with one exception where the
// navigation may be a frame's: "about:blank" and "about:srcdoc" (a frame's
// empty or inline document, which takes the origin of the page that made
// it; in the top frame it shows nothing but an empty page) proceed.
NavigationOutcome decide_navigation(const PageNavigation& navigation, std::span<const std::string> origins);

// Where a window's navigations are checked from: the window, the page it
// shows now, and what its calls are checked with.
struct NavigationSource {
  std::string_view window_label;
  std::string_view page_url;   // the top-level page's URL, as the web view reports it
  std::string_view ui_origin;  // Url::origin() of the UI source
  const AccessPolicy* policy = nullptr;
  const ServiceTable* services = nullptr;
};

// Opens `url`, which decide_navigation sent outside, as the page's call
// "opener.open_url" {url} would: the access check (the window, whether the
// page shown is the UI's, the URL scope), then the opener operation of the
// window's services with its own checks of the URL. The error says why the
// URL was not opened; there is no opener when the app registered none.
std::expected<void, std::string> open_outside(const NavigationSource& source, std::string_view url);

}  // namespace tessaly::shell
