// The URL reader of the UI source, the origin of a calling page, and the
// link opener's URL scope.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/access/access_policy.hpp"
#include "core/context/application_context.hpp"
#include "fuzz_check.hpp"
#include "core/context/url.hpp"

namespace {

bool has_upper_case(std::string_view text) {
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

std::string scope_decision(const tessaly::AccessPolicy& policy, std::string_view url) {
  const auto decision = tessaly::check_access(
      policy, {.window_label = "main", .page_is_local = true, .operation = "opener.open_url", .url = url, .url_error = {}});
  return decision ? "allowed" : decision.error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto url = tessaly::parse_http_url(text)) {
    FUZZ_CHECK(url->scheme == "http" || url->scheme == "https" || url->scheme == tessaly::kAppScheme);
    FUZZ_CHECK(!url->host.empty() && !has_upper_case(url->host));
    // Only the app's own scheme has no port.
    FUZZ_CHECK((url->port == 0) == (url->scheme == tessaly::kAppScheme));
    FUZZ_CHECK(url->path.starts_with('/'));
    // What was read reads back the same when written out in full.
    const auto again = tessaly::parse_http_url(url->origin() + url->path);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->scheme == url->scheme && again->host == url->host &&
               again->port == url->port && again->path == url->path);
  } else {
    FUZZ_CHECK(!url.error().empty());
  }

  // A page URL's origin reads back as itself, in both forms.
  if (const auto page = tessaly::parse_http_url(text, tessaly::UrlForm::page)) {
    const std::string origin = page->origin();
    const auto strict = tessaly::parse_http_url(origin);
    FUZZ_CHECK(strict.has_value() && strict->origin() == origin);
    const auto lenient = tessaly::parse_http_url(origin, tessaly::UrlForm::page);
    FUZZ_CHECK(lenient.has_value() && lenient->origin() == origin);
  }

  static const tessaly::AccessPolicy policy = tessaly::default_access_policy();
  const std::string decision = scope_decision(policy, text);
  if (text.find('\0') != std::string_view::npos) {
    FUZZ_CHECK(decision != "allowed");
  }
  // The case of the scheme never changes the answer.
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    std::string upper(text);
    for (std::size_t i = 0; i < colon; ++i) {
      if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    }
    FUZZ_CHECK(scope_decision(policy, upper) == decision);
  }
  return 0;
}
