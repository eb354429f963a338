#pragma once
// Serving the table of carried files, shared by every backend: which table
// entry a request names, refusing every path that could leave the table,
// and the answer with its status, content type and content security policy.
// A backend only adapts: it hands over the request's method and URL path and
// passes the answer to its web view (a URI scheme of the app's own on
// WebKitGTK, a resource-request filter on WebView2).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context/application_context.hpp"

namespace tessaly::shell {

// The URL the window loads its pages against: the development server when
// the table of carried files is empty, otherwise `carried_url`, the
// backend's own origin for them (kCarriedUiUrlGtk, kCarriedUiUrlWindows).
// Only pages of this URL's origin are trusted with the bridge.
Url ui_base_url(const UiSource& source, std::string_view carried_url);

// The origin as a page's location.origin and a web view's URIs write it:
// like Url::origin(), but without the scheme's default port
// ("https://tessaly.localhost", "http://localhost:1430").
std::string page_origin(const Url& url);

// `page` resolved against `url` in that form ("https://tessaly.localhost/index.html").
std::string page_url(const Url& url, std::string_view page);

// The table entry a request's URL path names ("/assets/app.js" →
// "assets/app.js"; "/" and every path ending in '/' name that folder's
// "index.html"), percent-decoded; a query or fragment is ignored. Nothing
// when the path could name anything outside the table or something other
// than what it shows: no leading '/', a '.' or '..' or empty segment, a
// backslash, a malformed escape, or an escape that decodes to '/', '\',
// NUL or another control character.
std::optional<std::string> carried_path(std::string_view url_path);

// The entry of `files` (sorted by path) at `path`; null when there is none.
const CarriedFile* find_carried_file(CarriedFiles files, std::string_view path) noexcept;

struct UiResponse {
  int status = 0;
  std::string_view reason;  // "OK", "Not Found", "Method Not Allowed"
  std::string_view content_type;
  std::span<const unsigned char> body;  // the table's own bytes, never copied
  // Every answer carries the content security policy, whatever its status.
  std::vector<std::pair<std::string_view, std::string>> headers;
};

// The answer to one request for `url_path` with `method`: 200 with the
// file's bytes and content type for GET (HEAD: no body); 404 for a path
// carried_path() refuses or the table does not hold; 405 for any other
// method. Headers: Content-Security-Policy (`policy`), Content-Type,
// X-Content-Type-Options, and for a file its ETag (its content hash).
UiResponse serve_carried_file(CarriedFiles files, std::string_view policy, std::string_view method,
                              std::string_view url_path);

}  // namespace tessaly::shell
