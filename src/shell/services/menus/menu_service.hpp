#pragma once
// The menu service of the pages ("menu.*"), written once for every backend:
// menus and their items as handles in the window's resource table, context
// menus, and the window's menu bar. A backend only draws the model
// (menu_model.hpp) through MenuPresenter and reports the items it activates.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/services/event_service.hpp"
#include "core/json.hpp"
#include "shell/services/menus/menu_model.hpp"
#include "shell/bridge/page_calls.hpp"
#include "shell/services/resource_table.hpp"

namespace tessaly::shell {

// The event an activated menu item sends, with the payload { "id": item id }.
inline constexpr std::string_view kMenuEventName = "tessaly://menu";

// A position over the web view, in logical pixels from its top left corner.
struct MenuPoint {
  double x = 0;
  double y = 0;
};

// The backend's side: drawing menus. Called on the UI thread.
class MenuPresenter {
 public:
  virtual ~MenuPresenter() = default;
  // Shows `menu` as a context menu at `at`, or at the mouse pointer, and
  // returns once it is shown (not once it is closed); the error says why it
  // could not be.
  virtual std::expected<void, std::string> popup(std::shared_ptr<MenuEntry> menu,
                                                 std::optional<MenuPoint> at) = 0;
  // Shows `menu` as the menu bar above the web view, the window keeping its
  // size; null takes the bar away.
  virtual void set_window_menu(std::shared_ptr<MenuEntry> menu) = 0;
  // An entry has changed: what is shown must follow.
  virtual void menus_changed() = 0;
  // Does what a predefined item stands for.
  virtual void perform(PredefinedAction action) = 0;
};

class MenuController {
 public:
  MenuController(std::shared_ptr<ResourceTable> resources, MenuPresenter& presenter,
                 EventEmitter emit);

  // An item the user chose in a menu the presenter shows: a check item
  // changes its state, a predefined item has its action done, and the page
  // gets kMenuEventName with the item's id.
  void activate(MenuEntry& entry);

  // The handle the page knows `entry` by, one made when it has none.
  ResourceId handle_of(const std::shared_ptr<MenuEntry>& entry);
  // A new id for an item the page gave none.
  std::string next_id();

  ResourceTable& resources() noexcept { return *resources_; }
  MenuPresenter& presenter() noexcept { return presenter_; }

 private:
  std::shared_ptr<ResourceTable> resources_;
  MenuPresenter& presenter_;
  EventEmitter emit_;
  std::uint64_t ids_ = 0;
};

// Adds the 22 "menu.*" operations over `controller`.
void add_menu_services(ServiceTable& services, std::shared_ptr<MenuController> controller);

}  // namespace tessaly::shell
