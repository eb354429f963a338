#include "core/access/access_policy.hpp"

namespace tessaly {
namespace {

// The operations granted to the main window's own pages, by service. Anything
// not listed here is refused: window creation, showing, hiding, moving,
// resizing and unminimizing, changing decorations, size limits, title or
// icon, web view creation, and opening a path with its default application.
// `url` with its scheme in lower case: schemes are case-insensitive, so
// "HTTPS://x" is in the scope "https://*". The rest of the URL is left as it
// is. Text before the first ':' that is not a scheme is not touched either.
std::string with_lower_case_scheme(std::string_view url) {
  std::string out(url);
  const std::size_t colon = out.find(':');
  if (colon == std::string::npos || colon == 0) return out;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = out[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(other && i > 0)) return std::string(url);
  }
  for (std::size_t i = 0; i < colon; ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

std::vector<ServiceGrant> granted_operations() {
  return {
      {"app",
       {"name", "version", "identifier", "shell_version", "bundle_type", "register_listener",
        "remove_listener", "supports_multiple_windows"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new", "create_default", "get", "append", "prepend", "insert", "remove", "remove_at",
        "items", "popup", "text", "set_text", "is_enabled", "set_enabled", "is_checked",
        "set_checked", "set_accelerator", "set_icon", "set_as_app_menu", "set_as_window_menu",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "basename", "extname",
        "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_tooltip", "set_title", "set_visible", "set_show_menu_on_left_click",
        "set_temp_dir_path"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window",
       {// queries
        "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
        "outer_size", "title", "theme", "is_fullscreen", "is_minimized", "is_maximized",
        "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
        "is_closable", "is_visible", "is_enabled", "is_always_on_top", "current_monitor",
        "primary_monitor", "available_monitors", "monitor_from_point", "cursor_position",
        "activity_name", "scene_identifier", "internal_toggle_maximize",
        // control
        "close", "minimize", "maximize", "unmaximize", "toggle_maximize", "start_dragging",
        "set_focus"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
  };
}

}  // namespace

bool matches_pattern(std::string_view pattern, std::string_view text) noexcept {
  // Greedy glob with backtracking to the last '*': linear for one star, and
  // never worse than O(pattern * text).
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string refusal_text(std::string_view operation) {
  std::string text = "Command ";
  text.append(operation);
  text.append(" not allowed by ACL");
  return text;
}

bool is_service_operation(std::string_view name) noexcept {
  return name.find(kOperationSeparator) != std::string_view::npos;
}

bool AccessPolicy::grants_operation(std::string_view operation) const noexcept {
  const std::size_t dot = operation.find(kOperationSeparator);
  if (dot == std::string_view::npos) return false;
  const std::string_view service = operation.substr(0, dot);
  const std::string_view name = operation.substr(dot + 1);
  for (const ServiceGrant& grant : grants) {
    if (grant.service != service) continue;
    for (const std::string_view granted : grant.operations) {
      if (granted == name) return true;
    }
  }
  return false;
}

std::size_t AccessPolicy::granted_operation_count() const noexcept {
  std::size_t count = 0;
  for (const ServiceGrant& grant : grants) count += grant.operations.size();
  return count;
}

std::expected<void, std::string> check_access(const AccessPolicy& policy,
                                              const AccessRequest& request) {
  const auto refuse = [&] { return std::unexpected(refusal_text(request.operation)); };
  bool window_matches = false;
  for (const std::string_view pattern : policy.window_patterns) {
    window_matches = window_matches || matches_pattern(pattern, request.window_label);
  }
  if (!window_matches) return refuse();
  if (policy.local_content_only && !request.page_is_local) return refuse();

  if (!is_service_operation(request.operation)) return {};
  if (!policy.grants_operation(request.operation)) return refuse();

  if (request.operation == kOpenUrlOperation) {
    if (!request.url_error.empty()) return std::unexpected(std::string(request.url_error));
    if (!request.url) return refuse();
    // The opener gets the URL as a C string: whatever follows a NUL would be
    // checked here but never opened.
    if (request.url->find('\0') != std::string_view::npos) {
      std::string text = "Command ";
      text.append(request.operation).append(" refused: the URL contains a NUL character");
      return std::unexpected(std::move(text));
    }
    const std::string url = with_lower_case_scheme(*request.url);
    bool in_scope = false;
    for (const std::string_view pattern : policy.url_scope) {
      in_scope = in_scope || matches_pattern(pattern, url);
    }
    if (!in_scope) return refuse();
  }
  return {};
}

AccessPolicy default_access_policy() {
  return AccessPolicy{
      .grants = granted_operations(),
      .window_patterns = {"main"},
      .local_content_only = true,
      .url_scope = {"mailto:*", "tel:*", "http://*", "https://*"},
  };
}

}  // namespace tessaly
