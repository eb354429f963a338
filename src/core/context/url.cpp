/*
 * Splits an absolute URL into a lower-case scheme and host, a numeric port and a path, and joins
 * those parts into text again. parse_http_url first scans the whole text for refused characters,
 * then cuts it from the left: scheme, authority, path. A failed check returns at once with an
 * error that quotes the input, so a Url comes back only when every check passed. origin() and
 * resolve() use the stored parts as they are and check nothing.
 */
#include "core/context/url.hpp"

#include <charconv>

#include "core/context/carried_ui.hpp"
#include "platform/text.hpp"

namespace tessaly {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Letters, digits and the characters a registered name may hold unencoded.
bool is_host_char(char c) {
  return is_alpha(c) || is_digit(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool is_space_or_control(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
  // control characters.
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
}

}  // namespace

std::string Url::origin() const {
  if (port == 0) return scheme + "://" + host;  // the app's own scheme has no port
  return scheme + "://" + host + ":" + std::to_string(port);
}

std::string Url::resolve(std::string_view page) const {
  std::string base = origin();
  const std::size_t slash = path.rfind('/');
  // Keeps the path through its last slash: "/a/b.html" with page "c.js" ends in "/a/c.js". Without
  // any slash, npos + 1 wraps to 0 and nothing of the path is kept.
  base.append(path, 0, slash + 1);
  base.append(page);
  return base;
}

std::expected<Url, std::string> parse_http_url(std::string_view text, UrlForm form) {
  const auto fail = [&](std::string_view why) {
    return std::unexpected("not a usable URL (" + std::string(why) + "): " + std::string(text));
  };
  const bool strict = form == UrlForm::strict;
  for (const char c : text) {
    if (is_space_or_control(c)) return fail("white space");
    if (strict && (c == '?' || c == '#' || c == '@' || c == '\\')) {
      return fail("unexpected character");
    }
  }

  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return fail("no scheme");
  Url url;
  url.scheme = text::ascii_lower(text.substr(0, separator));
  if (url.scheme == "http") {
    url.port = 80;
  } else if (url.scheme == "https") {
    url.port = 443;
  } else if (url.scheme == kAppScheme) {
    url.port = 0;
  } else {
    return fail("scheme");
  }

  std::string_view rest = text.substr(separator + 3);
  const std::size_t authority_end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }

  std::string_view host;
  std::string_view port;
  bool has_port = false;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return fail("host");
    for (const char c : authority.substr(1, close - 1)) {
      if (!is_hex(c) && c != ':' && c != '.') return fail("host");
    }
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("host");
      has_port = true;
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port = authority.substr(colon + 1);
    }
    for (const char c : host) {
      if (!is_host_char(c)) return fail("host");
    }
  }
  if (host.empty()) return fail("no host");
  url.host = text::ascii_lower(host);

  if (has_port && url.scheme == kAppScheme) return fail("port");
  if (has_port && !(port.empty() && !strict)) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Comparing `end` refuses trailing text such as "80x". 70000 fits in `value` and is refused by
    // the range check, which has to come before the narrowing cast.
    if (port.empty() || !is_digit(port.front()) || ec != std::errc{} ||
        end != port.data() + port.size() || value == 0 || value > 65535) {
      return fail("port");
    }
    url.port = static_cast<std::uint16_t>(value);
  }

  rest = rest.substr(0, rest.find_first_of("?#"));
  url.path = rest.empty() ? std::string("/") : std::string(rest);
  for (char& c : url.path) {
    if (c == '\\') c = '/';
  }
  return url;
}

}  // namespace tessaly
