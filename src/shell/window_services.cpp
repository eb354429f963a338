/*
 * Builds the table that ties names such as "window.close" to callbacks on the native window and
 * the link opener. Small adapters give these callbacks one result shape: JSON null on success, an
 * error string on failure. A separate step extends a table with the services that need the
 * application context.
 */
#include "window_services.hpp"

#include <utility>

#include "app_service.hpp"
#include "path_service.hpp"

namespace tessaly::shell {
namespace {

// An operation that cannot fail.
template <typename Action>
ServiceOperation always(Action action) {
  return [action](const CommandCall&) -> CommandResult {
    action();
    return Json(nullptr);
  };
}

CommandResult done_or_error(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return Json(nullptr);
}

// An opener operation taking one text argument.
template <typename Action>
ServiceOperation with_text_argument(std::string_view key, Action action) {
  // The closure keeps a view of the key, not its characters, so they must outlive the table; the
  // string literals passed below do.
  return [key, action](const CommandCall& call) -> CommandResult {
    auto text = read_string_argument(call, call.name, key);
    // A failed read ends the call here, before the action runs.
    if (!text) return std::unexpected(std::move(text.error()));
    return done_or_error(action(*text));
  };
}

}  // namespace

ServiceTable window_services(NativeWindow& window, LinkOpener* opener) {
  // The callbacks store this raw pointer, so the window must outlive the table and its copies.
  NativeWindow* const w = &window;
  const auto toggle = [w] {
    if (w->is_maximized()) {
      w->unmaximize();
    } else {
      w->maximize();
    }
  };
  ServiceTable services = {
      {"window.start_dragging", [w](const CommandCall&) { return done_or_error(w->start_dragging()); }},
      {"window.minimize", always([w] { w->minimize(); })},
      {"window.maximize", always([w] { w->maximize(); })},
      {"window.unmaximize", always([w] { w->unmaximize(); })},
      {"window.toggle_maximize", always(toggle)},
      {"window.internal_toggle_maximize", always(toggle)},
      {"window.close", always([w] { w->close(); })},
      {"window.set_focus", always([w] { w->set_focus(); })},
  };
  // With a null opener, neither opener name enters the table.
  if (opener != nullptr) {
    services.emplace("opener.open_url", with_text_argument("url", [opener](const std::string& url) {
                       return opener->open_url(url);
                     }));
    services.emplace("opener.reveal_item_in_dir",
                     with_text_argument("path", [opener](const std::string& path) {
                       return opener->reveal_item_in_dir(path);
                     }));
  }
  return services;
}

void add_context_services(ServiceTable& services, const ApplicationContext& context) {
  add_app_services(services, context.identity);
  add_path_services(services, context.identity.identifier);
}

}  // namespace tessaly::shell
