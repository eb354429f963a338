#include "shell/services/window_services.hpp"

#include <utility>

#include "shell/services/app_service.hpp"
#include "shell/services/paths/path_service.hpp"
#include "shell/services/service_arguments.hpp"
#include "shell/services/url_to_open.hpp"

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

// An opener operation taking one text argument that goes to the desktop.
// The desktop takes C strings: a NUL would cut the text short, and a URL or
// path other than the one checked would be opened. Refused here, whatever
// was checked before. `check` gives the reason why the text is refused, if
// it is; it runs after routing's access check, so the scope refuses first.
template <typename Check, typename Action>
ServiceOperation with_text_argument(std::string_view key, Check check, Action action) {
  return [key, check, action](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(text, read_string_argument(call, call.name, key));
    if (text->find('\0') != std::string::npos) {
      return std::unexpected(argument_error(call.name, key, "a NUL character cannot be passed on"));
    }
    if (auto checked = check(*text); !checked) {
      return std::unexpected(argument_error(call.name, key, checked.error()));
    }
    return done_or_error(action(*text));
  };
}

}  // namespace

ServiceTable window_services(NativeWindow& window, LinkOpener* opener) {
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
      {"window.set_focus", always([w] { w->set_focus(); })},
  };
  // Marked before the window is asked to close: from here on the window's
  // calls are refused, while the backend tears the window down.
  services.emplace("window.close", always([w, closing = services.closing_state()] {
                     *closing = true;
                     w->close();
                   }));
  if (opener != nullptr) {
    services.emplace("opener.open_url",
                     with_text_argument("url", check_url_to_open, [opener](const std::string& url) {
                       return opener->open_url(url);
                     }));
    // The opener checks the path itself (reveal.hpp): what it names is seen
    // only through the file system, as the desktop will read it.
    const auto any_path = [](std::string_view) -> std::expected<void, std::string> { return {}; };
    services.emplace("opener.reveal_item_in_dir",
                     with_text_argument("path", any_path, [opener](const std::string& path) {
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
