// The operations a page of the main window may call, written out here as
// the product's definition lists them, not taken from the code: the policy
// must grant exactly these, and the window every backend builds must serve
// each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/access/access_policy.hpp"
#include "core/context/application_context.hpp"
#include "shell/backend/window_base.hpp"

namespace {

using tessaly::shell::Bounds;
using tessaly::shell::MonitorInfo;
using tessaly::shell::Position;

const std::set<std::string>& granted_names() {
  static const std::set<std::string> names = {
      // application
      "app.name", "app.version", "app.identifier", "app.shell_version", "app.bundle_type",
      "app.register_listener", "app.remove_listener", "app.supports_multiple_windows",
      // events
      "event.emit", "event.emit_to", "event.listen", "event.unlisten",
      // images
      "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
      // menus
      "menu.new", "menu.create_default", "menu.get", "menu.append", "menu.prepend", "menu.insert",
      "menu.remove", "menu.remove_at", "menu.items", "menu.popup", "menu.text", "menu.set_text",
      "menu.is_enabled", "menu.set_enabled", "menu.is_checked", "menu.set_checked",
      "menu.set_accelerator", "menu.set_icon", "menu.set_as_app_menu", "menu.set_as_window_menu",
      "menu.set_as_windows_menu_for_nsapp", "menu.set_as_help_menu_for_nsapp",
      // paths
      "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname",
      "path.basename", "path.extname", "path.is_absolute",
      // resources
      "resources.close",
      // tray
      "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
      "tray.set_menu", "tray.set_tooltip", "tray.set_title", "tray.set_visible",
      "tray.set_show_menu_on_left_click", "tray.set_temp_dir_path",
      // web views
      "webview.get_all_webviews", "webview.webview_position", "webview.webview_size",
      "webview.internal_toggle_devtools",
      // window queries
      "window.get_all_windows", "window.scale_factor", "window.inner_position", "window.outer_position",
      "window.inner_size", "window.outer_size", "window.title", "window.theme", "window.is_fullscreen",
      "window.is_minimized", "window.is_maximized", "window.is_focused", "window.is_decorated",
      "window.is_resizable", "window.is_maximizable", "window.is_minimizable", "window.is_closable",
      "window.is_visible", "window.is_enabled", "window.is_always_on_top", "window.current_monitor",
      "window.primary_monitor", "window.available_monitors", "window.monitor_from_point",
      "window.cursor_position", "window.activity_name", "window.scene_identifier",
      "window.internal_toggle_maximize",
      // window control
      "window.close", "window.minimize", "window.maximize", "window.unmaximize", "window.toggle_maximize",
      "window.start_dragging", "window.set_focus",
      // link opener
      "opener.open_url", "opener.reveal_item_in_dir",
  };
  return names;
}

TEST(GrantedOperations, ThePolicyGrantsExactlyTheListedOperations) {
  std::vector<std::string> granted;
  for (const tessaly::ServiceGrant& grant : tessaly::default_access_policy().grants) {
    for (const std::string_view operation : grant.operations) {
      granted.push_back(std::string(grant.service) + "." + std::string(operation));
    }
  }
  std::vector<std::string> sorted = granted;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an operation is granted twice";

  const std::set<std::string> granted_set(granted.begin(), granted.end());
  for (const std::string& name : granted_names()) {
    EXPECT_TRUE(granted_set.contains(name)) << "not granted: " << name;
  }
  for (const std::string& name : granted_set) {
    EXPECT_TRUE(granted_names().contains(name)) << "granted beyond the list: " << name;
  }
}

// A window of no backend: what the shared wiring needs of one.
struct BareWindow final : tessaly::shell::WindowBase {
  std::expected<void, std::string> start_dragging() override { return {}; }
  void minimize() override {}
  void maximize() override {}
  void unmaximize() override {}
  void close() override {}
  void set_focus() override {}
  bool is_maximized() const override { return false; }
  std::string title() const override { return {}; }
  tessaly::shell::WindowState state() const override { return {}; }
  double scale_factor() const override { return 1; }
  Bounds inner_bounds() const override { return {}; }
  Bounds outer_bounds() const override { return {}; }
  tessaly::Theme theme() const override { return tessaly::Theme::light; }
  std::vector<MonitorInfo> monitors() const override { return {}; }
  std::optional<MonitorInfo> current_monitor() const override { return std::nullopt; }
  std::optional<MonitorInfo> primary_monitor() const override { return std::nullopt; }
  Position cursor_position() const override { return {}; }
  Bounds web_view_area() const override { return {}; }
  void toggle_devtools() override {}
};

struct BareOpener final : tessaly::shell::LinkOpener {
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<void, std::string> reveal_item_in_dir(const std::string&) override { return {}; }
};

struct BareMenus final : tessaly::shell::MenuPresenter {
  std::expected<void, std::string> popup(std::shared_ptr<tessaly::shell::MenuEntry>,
                                         std::optional<tessaly::shell::MenuPoint>) override {
    return {};
  }
  void set_window_menu(std::shared_ptr<tessaly::shell::MenuEntry>) override {}
  void menus_changed() override {}
  void perform(tessaly::shell::PredefinedAction) override {}
};

struct BareTrays final : tessaly::shell::TrayPresenter {
  std::expected<void, std::string> add(tessaly::shell::TrayIcon&) override { return {}; }
  std::expected<void, std::string> update(tessaly::shell::TrayIcon&) override { return {}; }
  void remove(tessaly::shell::TrayIcon&) override {}
};

// Both backends build a window's table with wire_window_services and add
// nothing of their own, so what it serves is what every backend serves.
TEST(GrantedOperations, EveryBackendsWindowServesEachOfThem) {
  const tessaly::ApplicationContext context = tessaly::build_application_context(tessaly::no_window_icon);
  tessaly::shell::EventHub events;
  BareOpener opener;
  BareWindow window;
  window.config = &context.windows.front();
  std::vector<std::string> sent;
  tessaly::shell::wire_window_services(
      window, tessaly::shell::WindowWiring{
                  .context = &context,
                  .events = &events,
                  .opener = &opener,
                  .send_to_page = [&sent](std::string message) { sent.push_back(std::move(message)); },
                  .menus = std::make_shared<BareMenus>(),
                  .trays = std::make_shared<BareTrays>(),
              });
  for (const std::string& name : granted_names()) {
    EXPECT_TRUE(window.services.contains(name)) << "not served: " << name;
  }
  // The window got its channel: an event to it reaches its page.
  events.listen("main", "ping", 1);
  window.emit_event("ping", tessaly::Json(7));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent.front().find("ping"), std::string::npos) << sent.front();
}

}  // namespace
