#include "shell/backend/window_base.hpp"

#include <utility>

#include "shell/services/images/image_service.hpp"
#include "shell/services/window_queries.hpp"

namespace tessaly::shell {

void WindowBase::emit_event(std::string_view name, const Json& payload) const {
  if (events != nullptr) events->emit_to(config->label, name, payload);
}

void wire_window_services(WindowBase& window, WindowWiring wiring) {
  EventHub& events = *wiring.events;
  const std::string& label = window.config->label;
  window.events = &events;
  window.services = window_services(window, wiring.opener);
  add_context_services(window.services, *wiring.context);
  events.add_window(label, std::move(wiring.send_to_page));
  add_window_queries(window.services, window, [&events] { return events.labels(); });
  add_event_services(window.services, events, label);

  window.resources = std::make_shared<ResourceTable>();
  add_resource_services(window.services, window.resources);
  window.menus = std::move(wiring.menus);
  window.menu_controller =
      std::make_shared<MenuController>(window.resources, *window.menus, events.emitter_for(label));
  add_menu_services(window.services, window.menu_controller);
  window.trays = std::move(wiring.trays);
  window.tray_controller =
      std::make_shared<TrayController>(window.resources, *window.trays, events.emitter_for(label));
  add_tray_services(window.services, window.tray_controller);
}

}  // namespace tessaly::shell
