/*
 * Assembles the ApplicationContext from constants of the build plus the icon and carried files the
 * caller hands in. The development server URL and the version are parsed first, and either failing
 * throws before the icon loader is called. The version parser works from the right end of the text
 * inwards: build metadata, then pre-release, then the three numbers, each cut off before the next
 * is searched for.
 */
#include "core/context/application_context.hpp"

#include <charconv>
#include <stdexcept>

namespace tessaly {
namespace {

constexpr std::string_view kDevServerUrl = "http://localhost:1430/";
constexpr std::string_view kVersion = "0.2.0";

// "0" passes but "01" does not. A sign, a trailing letter or a number beyond 64 bits also fails.
// On false, *value may already have been written ("12a" leaves 12), so it must not be used.
bool parse_number(std::string_view text, std::uint64_t* value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc{} && end == text.data() + text.size();
}

// Takes dot-separated parts of ASCII letters, digits and hyphens, none of them empty: "rc.1"
// passes, "rc..1" fails.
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
    // After a trailing dot, as in "rc.", start equals the length, so the next part is empty and
    // the text is refused.
    start = dot + 1;
  }
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  // Quotes the whole input, not the part that failed.
  const auto fail = [&] { return std::unexpected("not a semantic version: " + std::string(text)); };
  SemanticVersion version;
  std::string_view rest = text;
  // Build metadata goes first because it may hold a hyphen: in 1.2.3+a-b, looking for the hyphen
  // first would take b for a pre-release.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(rest.substr(plus + 1))) return fail();
    version.build_metadata = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen separates, so 1.0.0-rc-1.2 has the pre-release rc-1.2. Its dots must be
  // gone before the dots between the numbers are counted.
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    if (!valid_identifiers(rest.substr(dash + 1))) return fail();
    version.pre_release = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
  }
  const std::size_t first = rest.find('.');
  // A missing first dot is passed on as npos, because npos + 1 would wrap to 0 and restart the
  // search.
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

ApplicationContext build_application_context(IconLoader load_icon, CarriedFiles carried) {
  auto dev_server = parse_http_url(kDevServerUrl);
  // An error here is thrown rather than returned, since the input is a constant and no caller
  // could supply a better one.
  if (!dev_server) throw std::runtime_error(dev_server.error());
  auto semantic_version = parse_semantic_version(kVersion);
  if (!semantic_version) throw std::runtime_error(semantic_version.error());

  // Every setting not assigned here keeps the default WindowConfig declares.
  WindowConfig main_window;
  // The minimum size leaves 60 pixels to shrink in each direction: 1440 to 1380 and 880 to 820.
  main_window.label = "main";
  main_window.title = "Tessaly : Sovereign Code Disinfectant";
  main_window.page = "index.html";
  main_window.width = 1440;
  main_window.height = 880;
  main_window.min_width = 1380;
  main_window.min_height = 820;

  // The version is stored both as text and parsed, from the same constant, so the two cannot
  // differ. A null loader and a loader that fails both leave the icon empty, which is not an
  // error.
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
      .ui_source = {.dev_server = std::move(*dev_server),
                    .built_ui_folder = std::string(kBuiltUiFolder),
                    .carried_files = carried},
      .content_security_policy =
          "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
          "img-src 'self' data: blob:; connect-src 'self'",
      .packaging = {.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                              "icons/icon.icns", "icons/icon.ico"}},
      .default_window_icon = load_icon != nullptr ? load_icon() : std::nullopt,
      .access_policy = default_access_policy(),
  };
}

}  // namespace tessaly
