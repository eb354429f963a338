#pragma once
// What both backends' shells hold and do the same way: the link opener's
// settings, the command handler, the context and the bridge built from it,
// the application's event channels, and the wiring of a new window with
// them. A backend's shell derives from ShellBase and adds its event loop,
// its windows and its desktop link opener.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "shell/backend/window_base.hpp"
#include "shell/window_shell.hpp"

namespace tessaly::shell {

class ShellBase : public WindowShell {
 public:
  void register_link_opener(const LinkOpenerSettings& settings) override { opener_ = settings; }
  void set_command_handler(CommandHandler handler) override { commands_ = std::move(handler); }
  void emit_event(std::string_view name, const Json& payload) override { events_.emit(name, payload); }

 protected:
  // Whether clicks on outward links go to the desktop's handler.
  bool intercept_link_clicks() const noexcept { return opener_ && opener_->intercept_link_clicks; }

  // wire_window_services for a window of this shell: its pages get
  // `desktop` as their link opener when the app registered one.
  void wire(WindowBase& window, LinkOpener& desktop, PageMessageSender send_to_page,
            std::shared_ptr<MenuPresenter> menus, std::shared_ptr<TrayPresenter> trays);

  std::optional<LinkOpenerSettings> opener_;
  CommandHandler commands_;
  std::optional<ApplicationContext> context_;
  std::optional<PageBridge> bridge_;
  EventHub events_;
};

}  // namespace tessaly::shell
