#include "shell/backend/shell_base.hpp"

namespace tessaly::shell {

void ShellBase::wire(WindowBase& window, LinkOpener& desktop, PageMessageSender send_to_page,
                     std::shared_ptr<MenuPresenter> menus, std::shared_ptr<TrayPresenter> trays) {
  wire_window_services(window, WindowWiring{
                                   .context = &*context_,
                                   .events = &events_,
                                   .opener = opener_ ? &desktop : nullptr,
                                   .send_to_page = std::move(send_to_page),
                                   .menus = std::move(menus),
                                   .trays = std::move(trays),
                               });
}

}  // namespace tessaly::shell
