#pragma once
// The page a development build shows while the web UI's server does not
// answer, shared by every backend. It is the host's own: carried in the
// program, served from the app's own origin (never the UI source's, so no
// page script or bridge reaches it), under the same content security
// policy, and it runs no script. Its Close button is a link to a URL of the
// app's own origin that the backend's navigation policy turns into closing
// the window. A backend retries the UI every second while it shows it.
// Production builds carry their UI and never show it.

#include <string>
#include <string_view>

#include "shell/content/embedded_ui.hpp"

namespace tessaly::shell {

// Paths under the app's own origin ("tessaly://localhost/" on WebKitGTK).
inline constexpr std::string_view kWaitingPagePath = "/__tessaly/waiting";
inline constexpr std::string_view kWaitingClosePath = "/__tessaly/close";

// How often the UI is tried again while the page shows.
inline constexpr int kWaitingRetryMs = 1000;

// The page's HTML, saying that the web UI at `ui_url` does not answer yet;
// `ui_url` is escaped.
std::string waiting_page_html(std::string_view ui_url);

// The answer to a request for `url_path` on the app's own origin in a
// development build: the page (`html`) for GET or HEAD of kWaitingPagePath
// (a query is ignored), 404 for every other path, 405 for other methods;
// each answer with the content security policy `policy`. `html` must
// outlive the answer.
UiResponse serve_waiting_page(std::string_view html, std::string_view policy, std::string_view method,
                              std::string_view url_path);

// Whether `url` is the Close button's: `origin` (the app's own, as
// page_origin writes it) followed by kWaitingClosePath, with or without a
// query or fragment.
bool is_waiting_close_url(std::string_view url, std::string_view origin);

}  // namespace tessaly::shell
