#pragma once
// The access policy: which operations of the window shell's own services and
// of the link opener a page may call, from which window and for which URLs.
// The check is a pure function; the window shell calls it for every page call
// that is not one of the four commands.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Operations are called as "{service}.{operation}", e.g. "window.minimize".
inline constexpr char kOperationSeparator = '.';

// The link opener's operation whose URL is checked against the URL scope.
inline constexpr std::string_view kOpenUrlOperation = "opener.open_url";

struct ServiceGrant {
  std::string_view service;
  std::vector<std::string_view> operations;  // operation names without the service prefix
};

struct AccessPolicy {
  std::vector<ServiceGrant> grants;
  // Labels of the windows whose pages are granted anything ("*" is any text).
  std::vector<std::string_view> window_patterns;
  // Only pages of the UI source (local content) are granted anything.
  bool local_content_only = true;
  // URLs the link opener may open ("*" is any text); there are no deny patterns.
  std::vector<std::string_view> url_scope;

  bool grants_operation(std::string_view operation) const noexcept;
  std::size_t granted_operation_count() const noexcept;
};

// One page call as the shell saw it, for the one decision over it.
struct AccessRequest {
  std::string_view window_label;
  // The calling page is the UI source's own (local content): the shell saw
  // the page's URL and the bridge script's own view of its origin, and both
  // have the UI source's origin.
  bool page_is_local = false;
  std::string_view operation;           // as called, e.g. "opener.open_url"
  std::optional<std::string_view> url;  // for kOpenUrlOperation
  // For kOpenUrlOperation: the argument error when the call's URL could not
  // be read; empty when it could (or for any other operation).
  std::string_view url_error;
};

// True when `text` matches `pattern`, in which '*' stands for any text
// (the empty text included) and every other character stands for itself.
bool matches_pattern(std::string_view pattern, std::string_view text) noexcept;

// "Command {name} not allowed by ACL".
std::string refusal_text(std::string_view operation);

// True when the name addresses one of the shell's own services rather than
// one of the program's commands.
bool is_service_operation(std::string_view name) noexcept;

// The one decision over a page call, for the program's commands and the
// shell's operations alike: allowed, or the text to answer. In order:
//  1. a window the policy does not name, or (with local_content_only) a page
//     that is not local content, is refused whatever it calls;
//  2. a command of the program (a name that is not a service operation) is
//     allowed: commands are outside the grant table;
//  3. an operation the grant table does not list is refused;
//  4. opening a URL is refused unless the URL is in the scope (an unreadable
//     URL argument answers its argument error; a NUL in it is refused).
// Refusals are "Command {name} not allowed by ACL". Whether the call came
// from the shell's own bridge script is the shell's check, made before.
std::expected<void, std::string> check_access(const AccessPolicy& policy,
                                              const AccessRequest& request);

// The policy this application is built with.
AccessPolicy default_access_policy();

}  // namespace tessaly
