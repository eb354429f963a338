/*
 * Judges a navigation by comparing the origin of its parsed URL with the origins the window may
 * show, and returns a verdict without acting on it. For a URL sent outside, open_outside runs the
 * policy check and then the registered opener, passing back the first error met. Neither function
 * keeps state between calls.
 */
#include "shell/services/navigation_rule.hpp"

#include <algorithm>
#include <optional>

#include "core/context/url.hpp"

namespace tessaly::shell {
namespace {

std::optional<Url> read_url(std::string_view text) {
  auto url = parse_http_url(text, UrlForm::page);
  if (!url) return std::nullopt;
  return std::move(*url);
}

}  // namespace

NavigationOutcome decide_navigation(const PageNavigation& navigation, std::span<const std::string> origins) {
  // Tested before parsing, since neither URL has an origin that could match and both would be
  // dropped below.
  if (navigation.maybe_frame && !navigation.new_window &&
      (navigation.url == "about:blank" || navigation.url == "about:srcdoc")) {
    return NavigationOutcome::proceed;
  }
  const std::optional<Url> url = read_url(navigation.url);
  const bool own = url && std::ranges::find(origins, url->origin()) != origins.end();
  if (own && !navigation.new_window) return NavigationOutcome::proceed;
  const bool web = url && (url->scheme == "http" || url->scheme == "https");
  // An own page asked for in a new window fails `!own` here, so it is dropped, not handed to the
  // opener.
  if (!own && web && navigation.user_gesture && !navigation.redirected) return NavigationOutcome::open_outside;
  return NavigationOutcome::drop;
}

std::expected<void, std::string> open_outside(const NavigationSource& source, std::string_view url) {
  if (source.policy == nullptr || source.services == nullptr) return std::unexpected(refusal_text(kOpenUrlOperation));
  const std::optional<Url> page = read_url(source.page_url);
  const AccessRequest request{
      .window_label = source.window_label,
      .page_is_local = page && page->origin() == source.ui_origin,
      .operation = kOpenUrlOperation,
      .url = url,
      .url_error = {},
  };
  // Comes before the lookup, so a refused page gets the policy's error even when no opener is
  // registered.
  if (auto access = check_access(*source.policy, request); !access) return std::unexpected(access.error());
  const auto operation = source.services->find(kOpenUrlOperation);
  if (operation == source.services->end()) return std::unexpected("no link opener is registered");
  const CommandCall call{.name = std::string(kOpenUrlOperation), .payload = Json{{"url", std::string(url)}}};
  auto opened = operation->second(call);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return {};
}

}  // namespace tessaly::shell
