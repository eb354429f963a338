#pragma once
// The one URL type of the program and its one parser: absolute http and https
// URLs, read strictly for the UI source, or as a web view reports a page.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tessaly {

struct Url {
  std::string scheme;  // "http", "https", or the app's own scheme (kAppScheme)
  std::string host;    // lower case; an IPv6 address keeps its brackets
  std::uint16_t port = 0;  // as written, or the scheme's default (80, 443); 0 for the app's scheme
  std::string path;    // at least "/"; never a query or a fragment

  // "scheme://host:port", the origin a page of this URL has; the port is
  // always written out, so equal origins give equal texts. The app's own
  // scheme has no port: "tessaly://localhost".
  std::string origin() const;
  // The URL resolved against `page`, e.g. "index.html" → "http://localhost:1430/index.html".
  std::string resolve(std::string_view page) const;
};

enum class UrlForm {
  // scheme://host[:port][/path] and nothing else: no user info, query,
  // fragment, backslash, white space or empty port. For the UI source.
  strict,
  // What a web view reports for a page or a script for its location: user
  // info is skipped (it never names the host), query and fragment are left
  // out, a backslash counts as a slash and an empty port as the default one,
  // as browsers read http URLs.
  page,
};

// Parses an absolute http or https URL, or one of the app's own scheme
// (which takes no port: the GTK app serves its carried UI under it); scheme
// and host are case-insensitive.
// Any other scheme, a missing host, a port outside 1..65535 or a host with
// characters no host name has is refused, in both forms. The error names
// what is wrong and quotes the text.
std::expected<Url, std::string> parse_http_url(std::string_view text, UrlForm form = UrlForm::strict);

}  // namespace tessaly
