/*
 * Builds the application's fixed description: identity, main window, UI source, content policy,
 * icons and access policy. The development server's address and the version are text constants
 * that go through the same strict parsers other callers use, and a constant that doesn't parse
 * ends the build with an exception. The parsers themselves report bad input as an error string
 * holding the rejected text. A parsed Url has a lower-case scheme and host, an explicit port and a
 * path starting with a slash, which its origin and page resolution build on.
 */
#include "application_context.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tessaly {
namespace {

constexpr std::string_view kDevServerUrl = "http://localhost:1430/";
constexpr std::string_view kVersion = "0.2.0";

// Changes ASCII letters only and ignores the locale; other bytes stay as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// Accepts plain decimal digits that fill the whole text: "0" and "10" pass, while "", "01", "+1",
// "1x" and a value beyond 64 bits fail.
bool parse_number(std::string_view text, std::uint64_t* value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc{} && end == text.data() + text.size();
}

// Checks dot-separated parts, each non-empty and made of ASCII letters, digits and hyphens. In
// "rc." the search resumes at the end of the text, finds an empty last part and fails, as does
// "a..b".
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    for (const char c : part) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  const auto fail = [&] { return std::unexpected("not a semantic version: " + std::string(text)); };
  SemanticVersion version;
  std::string_view rest = text;
  // Build metadata is cut off before the hyphen is looked for, since it may hold hyphens itself:
  // "1.0.0+a-b" has metadata "a-b" and no pre-release. "1.2.3-rc.1+5" splits into "5", "rc.1" and
  // "1.2.3".
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(rest.substr(plus + 1))) return fail();
    version.build_metadata = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
  }
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    if (!valid_identifiers(rest.substr(dash + 1))) return fail();
    version.pre_release = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
  }
  const std::size_t first = rest.find('.');
  const std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  if (second == std::string_view::npos || rest.find('.', second + 1) != std::string_view::npos) {
    return fail();
  }
  if (!parse_number(rest.substr(0, first), &version.major) ||
      !parse_number(rest.substr(first + 1, second - first - 1), &version.minor) ||
      !parse_number(rest.substr(second + 1), &version.patch)) {
    return fail();
  }
  return version;
}

std::string Url::origin() const {
  return scheme + "://" + host + ":" + std::to_string(port);
}

// Replaces what follows the path's last slash: with path "/app/index.html", page "a.html" gives
// "/app/a.html". The page is appended as it stands, with no handling of ".." or a leading slash.
std::string Url::resolve(std::string_view page) const {
  std::string base = origin();
  const std::size_t slash = path.rfind('/');
  base.append(path, 0, slash + 1);
  base.append(page);
  return base;
}

std::expected<Url, std::string> parse_http_url(std::string_view text) {
  const auto fail = [&](std::string_view why) {
    return std::unexpected("not a usable URL (" + std::string(why) + "): " + std::string(text));
  };
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos) return fail("no scheme");
  Url url;
  url.scheme = lower(text.substr(0, colon));
  std::uint16_t default_port = 0;
  if (url.scheme == "http") {
    default_port = 80;
  } else if (url.scheme == "https") {
    default_port = 443;
  } else {
    return fail("scheme");
  }
  std::string_view rest = text.substr(colon + 3);
  // Refuses queries, fragments, user names and spaces before splitting, so none of them can end up
  // in the host or path.
  if (rest.find_first_of("?#@ ") != std::string_view::npos) return fail("unexpected character");
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

  const std::size_t port_colon = authority.rfind(':');
  const std::string_view host = authority.substr(0, port_colon);
  if (host.empty()) return fail("no host");
  url.host = lower(host);
  url.port = default_port;
  if (port_colon != std::string_view::npos) {
    const std::string_view port = authority.substr(port_colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The value is parsed into a wider type and checked before the cast, which would turn 70000
    // into 4464. A colon with nothing after it fails rather than taking the default port.
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 ||
        value > 65535) {
      return fail("port");
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  return url;
}

ApplicationContext build_application_context() {
  auto dev_server = parse_http_url(kDevServerUrl);
  if (!dev_server) throw std::runtime_error(dev_server.error());
  auto semantic_version = parse_semantic_version(kVersion);
  if (!semantic_version) throw std::runtime_error(semantic_version.error());

  // Every setting not assigned here keeps the default WindowConfig declares.
  WindowConfig main_window;
  main_window.label = "main";
  main_window.title = "Tessaly : Sovereign Code Disinfectant";
  main_window.page = "index.html";
  // The starting size must not fall below the minimum set beneath it.
  main_window.width = 1440;
  main_window.height = 880;
  main_window.min_width = 1380;
  main_window.min_height = 820;

  // The version text and its parsed form come from the same constant, so they can't disagree. The
  // locals are moved from here and must not be read afterwards.
  return ApplicationContext{
      .identity =
          {
              .product_name = "Tessaly",
              .version = std::string(kVersion),
              .semantic_version = std::move(*semantic_version),
              .identifier = "com.brenvik.tessaly",
              .package_name = "tessaly-desktop",
              .description = "Tessaly V2 Sovereign Desktop GUI Antivirus and Code Disinfectant",
              .author = "brenvik",
          },
      .windows = {std::move(main_window)},
      .ui_source = {.dev_server = std::move(*dev_server), .built_ui_folder = "../dist"},
      .content_security_policy =
          "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
          "img-src 'self' data: blob:; connect-src 'self'",
      .packaging = {.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                              "icons/icon.icns", "icons/icon.ico"}},
      .default_window_icon = load_default_window_icon(),
      .access_policy = default_access_policy(),
  };
}

}  // namespace tessaly
