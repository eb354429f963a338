#pragma once
// What every backend's window is besides its native handles: the state both
// backends keep for an open window and its page, the events it sends, and
// the one place its service table is put together. A backend's ShellWindow
// derives from WindowBase, adds its native handles and implements the
// NativeWindow calls; it shows menus and tray icons through presenters of its
// own, and wire_window_services does the rest for every backend alike.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context/application_context.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/services/event_service.hpp"
#include "shell/services/menus/menu_service.hpp"
#include "shell/services/resource_table.hpp"
#include "shell/services/tray/tray_service.hpp"
#include "shell/services/window_services.hpp"

namespace tessaly::shell {

// Lives from the window's creation until the shell ends; the native window
// and its web view may go earlier. Used on the UI thread only.
struct WindowBase : NativeWindow {
  const WindowConfig* config = nullptr;
  const PageBridge* bridge = nullptr;
  // The application's event channels, one of them this window's.
  EventHub* events = nullptr;
  // The page's handles (images, menus, tray icons); cleared when the page goes.
  std::shared_ptr<ResourceTable> resources;
  // The presenters come before their controllers, so that a controller goes
  // first: a tray controller takes its icons away through its presenter.
  std::shared_ptr<MenuPresenter> menus;
  std::shared_ptr<MenuController> menu_controller;
  std::shared_ptr<TrayPresenter> trays;
  std::shared_ptr<TrayController> tray_controller;
  // The operations the window's pages may call (wire_window_services). They
  // share the controllers above, so they come after them and go first: the
  // last tray controller then goes while its presenter is still there.
  ServiceTable services;
  // What the window's events last told the page, to send only changes.
  Bounds last_bounds;
  Theme last_theme = Theme::light;

  // Sends an event to this window's page (its listeners for `name`);
  // nothing before the window is wired.
  void emit_event(std::string_view name, const Json& payload) const;
};

// What a window's services are wired with, besides the window itself.
struct WindowWiring {
  const ApplicationContext* context = nullptr;
  EventHub* events = nullptr;
  // The desktop's link opener; null when the app registered none.
  LinkOpener* opener = nullptr;
  // Hands one message to the bridge script of the window's page.
  PageMessageSender send_to_page;
  // How the backend shows the window's menus and tray icons. Each reaches
  // its controller through the window (menu_controller, tray_controller),
  // which is set before anything can be shown.
  std::shared_ptr<MenuPresenter> menus;
  std::shared_ptr<TrayPresenter> trays;
};

// Fills `window.services` with every operation a window offers its pages
// (window controls and queries, web view, opener, app, path, events,
// resources, images, menus, tray), gives the window its event channel, its
// resource table and its menu and tray controllers. Called once, when the
// window has been created; `wiring`'s objects must outlive the window.
void wire_window_services(WindowBase& window, WindowWiring wiring);

}  // namespace tessaly::shell
