#pragma once
// The tray service of the pages ("tray.*"), written once for every backend:
// tray icons with an id, held in the window's resource table like menus, and
// their icon, menu, tooltip, title and visibility. A backend only shows them
// through TrayPresenter and reports the clicks on them.
//
// A tray icon lives until the page removes it (tray.remove_by_id) or the app
// ends; its handle goes with the page, as every handle does, and a new page
// finds the icon again with tray.get_by_id.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/services/event_service.hpp"
#include "shell/services/images/image_codec.hpp"
#include "core/json.hpp"
#include "shell/services/menus/menu_model.hpp"
#include "shell/bridge/page_calls.hpp"
#include "shell/services/resource_table.hpp"
#include "shell/services/window_queries.hpp"

namespace tessaly::shell {

// The event a click on a tray icon sends, with the payload
// { "id", "kind": "click" | "double-click", "button": "left" | "right" |
// "middle", "position": { "x", "y" } or null }.
inline constexpr std::string_view kTrayEventName = "tessaly://tray";

struct TrayIcon final : Resource {
  explicit TrayIcon(std::string icon_id) : id(std::move(icon_id)) {}
  const std::string id;
  std::shared_ptr<const RgbaImage> icon;  // null: the platform's generic icon
  std::shared_ptr<MenuEntry> menu;        // null: no menu
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  bool visible = true;
  bool show_menu_on_left_click = true;
  // Where a backend that shows icons from files writes them; empty: its own
  // choice.
  std::string temp_dir;
};

enum class TrayClickKind { click, double_click };
enum class TrayButton { left, right, middle };

struct TrayClick {
  TrayClickKind kind = TrayClickKind::click;
  TrayButton button = TrayButton::left;
  // On the screen, in physical pixels; absent where the platform does not
  // tell.
  std::optional<Position> position;
};

// The payload of kTrayEventName for a click on `icon`.
Json tray_click_payload(const TrayIcon& icon, const TrayClick& click);

// Checks a folder for icon files: an absolute path without NUL.
std::expected<void, std::string> check_tray_temp_dir(std::string_view path);

// Checks that a page-chosen folder for icon files is one the user's own
// (tray_temp_dir_posix.cpp: a folder, not a link, owned by the effective
// user; tray_temp_dir_win32.cpp: a folder, not a link). Icons are then
// written into a private folder made inside it, never into it directly.
std::expected<void, std::string> check_tray_temp_dir_owner(const std::string& path);

// The backend's side: showing tray icons. Called on the UI thread.
class TrayPresenter {
 public:
  virtual ~TrayPresenter() = default;
  // Shows a new icon; the error says why the platform refused.
  virtual std::expected<void, std::string> add(TrayIcon& icon) = 0;
  // What `icon` holds has changed: what is shown must follow.
  virtual std::expected<void, std::string> update(TrayIcon& icon) = 0;
  // Takes the icon away.
  virtual void remove(TrayIcon& icon) = 0;
};

class TrayController {
 public:
  TrayController(std::shared_ptr<ResourceTable> resources, TrayPresenter& presenter,
                 EventEmitter emit);
  ~TrayController();
  TrayController(const TrayController&) = delete;
  TrayController& operator=(const TrayController&) = delete;

  // A click the presenter saw on `icon`: the page gets kTrayEventName.
  void clicked(const TrayIcon& icon, const TrayClick& click);

  // A new id for an icon the page gave none.
  std::string next_id();

  std::expected<std::shared_ptr<TrayIcon>, std::string> add(std::shared_ptr<TrayIcon> icon);
  std::shared_ptr<TrayIcon> find(std::string_view id) const;
  bool remove(std::string_view id);

  ResourceTable& resources() noexcept { return *resources_; }
  TrayPresenter& presenter() noexcept { return presenter_; }

 private:
  std::shared_ptr<ResourceTable> resources_;
  TrayPresenter& presenter_;
  EventEmitter emit_;
  std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> icons_;
  std::uint64_t ids_ = 0;
};

// Adds the 11 "tray.*" operations over `controller`.
void add_tray_services(ServiceTable& services, std::shared_ptr<TrayController> controller);

}  // namespace tessaly::shell
