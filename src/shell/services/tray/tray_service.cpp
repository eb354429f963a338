/*
 * Keeps a window's tray icons by id and turns the pages' "tray.*" calls into changes on them.
 * tray.new builds an icon from its options, has the presenter show it and then stores it; the
 * setters edit a stored icon and have the presenter update it. Clicks travel the other way, from
 * the presenter through the controller to the page as an event. The id map and the resource table
 * share the same icon objects, so an icon can lose its handle and stay on show until a lookup by
 * id hands out a new one.
 */
#include "shell/services/tray/tray_service.hpp"

#include <utility>

#include "shell/services/images/image_service.hpp"
#include "shell/services/service_arguments.hpp"

namespace tessaly::shell {

Json tray_click_payload(const TrayIcon& icon, const TrayClick& click) {
  Json payload = Json::object();
  payload["id"] = icon.id;
  payload["kind"] = click.kind == TrayClickKind::click ? "click" : "double-click";
  // No default case: a button added to TrayButton needs its own line here, or the payload goes out
  // without "button".
  switch (click.button) {
    case TrayButton::left: payload["button"] = "left"; break;
    case TrayButton::right: payload["button"] = "right"; break;
    case TrayButton::middle: payload["button"] = "middle"; break;
  }
  if (click.position) {
    payload["position"] = Json{{"x", click.position->x}, {"y", click.position->y}};
  } else {
    // The key is present either way, so a page can tell an unknown position by null instead of
    // testing for the member.
    payload["position"] = nullptr;
  }
  return payload;
}

// Looks at the text alone and never touches the disk. The POSIX and Windows forms are both
// accepted on either platform.
std::expected<void, std::string> check_tray_temp_dir(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("the path holds a NUL character"));
  }
  const bool posix_absolute = !path.empty() && path.front() == '/';
  // A drive letter needs the separator after it: "C:\icons" passes, while "C:icons" is relative to
  // the drive's current folder and is refused, as is a bare "C:".
  const bool drive_absolute = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/') &&
                              ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  const bool unc = path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
  if (!posix_absolute && !drive_absolute && !unc) {
    return std::unexpected(std::string("expected an absolute path"));
  }
  return {};
}

TrayController::TrayController(std::shared_ptr<ResourceTable> resources, TrayPresenter& presenter,
                               EventEmitter emit)
    : resources_(std::move(resources)), presenter_(presenter), emit_(std::move(emit)) {}

// The icons leave the screen with the controller. The presenter is held by reference, so it must
// still be alive here.
TrayController::~TrayController() {
  for (auto& [id, icon] : icons_) presenter_.remove(*icon);
}

// With an empty emitter the click is dropped.
void TrayController::clicked(const TrayIcon& icon, const TrayClick& click) {
  if (emit_) emit_(kTrayEventName, tray_click_payload(icon, click));
}

// Counts up until an id is free, since a page may have picked one of this form itself: with
// "tray-1" taken, the first call gives "tray-2". The counter never goes back, so the id of a
// removed icon is not handed out again.
std::string TrayController::next_id() {
  std::string id;
  do {
    id = "tray-" + std::to_string(++ids_);
  } while (icons_.contains(id));
  return id;
}

// Both refusals come before the presenter is asked, so a refused icon is never shown. With a limit
// of 3, the fourth icon fails because 3 >= 3.
std::expected<std::shared_ptr<TrayIcon>, std::string> TrayController::add(
    std::shared_ptr<TrayIcon> icon) {
  if (icons_.contains(icon->id)) {
    return std::unexpected("a tray icon with id `" + icon->id + "` exists already");
  }
  // Icons outlive the page that made them: the bound is on what the window
  // shows, whichever page added it.
  if (const std::size_t limit = resources_->limits().tray_icons; icons_.size() >= limit) {
    return std::unexpected("a window may show at most " + std::to_string(limit) +
                           " tray icons: remove one before adding another");
  }
  // Stored only once the presenter has accepted it: after a platform error the map is unchanged
  // and the id stays free.
  if (auto shown = presenter_.add(*icon); !shown) return std::unexpected(std::move(shown.error()));
  icons_.emplace(icon->id, icon);
  return icon;
}

std::shared_ptr<TrayIcon> TrayController::find(std::string_view id) const {
  const auto found = icons_.find(id);
  return found == icons_.end() ? nullptr : found->second;
}

// Returns false for an unknown id, which tray.remove_by_id passes on as its result and not as an
// error.
bool TrayController::remove(std::string_view id) {
  const auto found = icons_.find(id);
  if (found == icons_.end()) return false;
  // Erasing drops the map's reference, perhaps the last one; this copy keeps the icon alive for
  // the presenter and for the handle lookup below.
  const std::shared_ptr<TrayIcon> icon = found->second;
  icons_.erase(found);
  presenter_.remove(*icon);
  // Its handles now name nothing: a removed icon is gone for the page too.
  while (const auto handle = resources_->id_of(icon.get())) resources_->close(*handle);
  return true;
}

namespace {

using Controller = std::shared_ptr<TrayController>;
using IconPtr = std::shared_ptr<TrayIcon>;

template <typename T>
using Read = std::expected<T, std::string>;

// The page's view of an icon. A handle that is still open is reused, so repeated lookups do not
// pile up handles; an icon whose handle went with an earlier page gets a new one.
Json describe(TrayController& trays, const IconPtr& icon) {
  const auto held = trays.resources().id_of(icon.get());
  const ResourceId rid = held ? *held : trays.resources().add(icon);
  return Json{{"rid", rid}, {"id", icon->id}};
}

// A menu handle (a Menu or Submenu), or null for none.
Read<std::shared_ptr<MenuEntry>> read_menu(const CommandCall& call, TrayController& trays,
                                           std::string_view key) {
  TESSALY_TRY(value, find_argument_value(call, key));
  // A missing key gives a null pointer and an explicit null gives a null value; both mean no menu,
  // so tray.set_menu without "menu" clears it.
  if (*value == nullptr || (*value)->is_null()) return std::shared_ptr<MenuEntry>();
  TESSALY_TRY(menu, read_resource<MenuEntry>(call, trays.resources(), key, "a menu"));
  if (!(*menu)->holds_entries()) {
    return std::unexpected(argument_error(call.name, key, "a tray's menu must be a Menu or Submenu"));
  }
  return std::move(*menu);
}

// The form is checked before the owner, so the file system is asked only about an absolute path
// without a NUL.
Read<std::string> read_temp_dir(const CommandCall& call, std::string_view key) {
  TESSALY_TRY(path, read_string_argument(call, call.name, key));
  if (auto checked = check_tray_temp_dir(*path); !checked) {
    return std::unexpected(argument_error(call.name, key, checked.error()));
  }
  if (auto owned = check_tray_temp_dir_owner(*path); !owned) {
    return std::unexpected(argument_error(call.name, key, owned.error()));
  }
  return std::move(*path);
}

// A setter: reads the icon under "rid", changes it, and has the presenter
// show the change.
ServiceOperation changing(Controller trays,
                          std::function<Read<void>(const CommandCall&, TrayIcon&)> change) {
  return changing_resource<TrayIcon>(std::move(trays), "a tray icon", std::move(change),
                                     [](TrayController& controller, TrayIcon& icon) {
                                       return controller.presenter().update(icon);
                                     });
}

// The options of tray.new, under "options" (all optional): id, icon, menu,
// tooltip, title, visible, showMenuOnLeftClick, tempDirPath.
Read<IconPtr> make_icon(const CommandCall& call, TrayController& trays) {
  TESSALY_TRY(options_value, find_argument_value(call, "options"));
  Json options = Json::object();
  if (*options_value != nullptr && !(*options_value)->is_null()) {
    if (!(*options_value)->is_object()) {
      return std::unexpected(argument_error(
          call.name, "options",
          "invalid type: " + describe_unexpected_value(**options_value) + ", expected a map"));
    }
    options = **options_value;
  }
  // Read as the arguments of a call of their own: the errors name the option.
  const CommandCall opts{call.name, options};
  // Null counts as not given, so the defaults in TrayIcon stay: visible, menu on left click, and
  // no folder chosen.
  const auto given = [&options](std::string_view key) {
    const auto member = options.find(key);
    return member != options.end() && !member->is_null();
  };

  TESSALY_TRY(id, read_optional_string_argument(opts, "id"));
  if (*id && (*id)->empty()) return std::unexpected(argument_error(call.name, "id", "an empty id"));
  // value_or evaluates its argument even when the page gave an id, so the counter moves on each
  // time and generated ids may have gaps.
  auto icon = std::make_shared<TrayIcon>(id->value_or(trays.next_id()));

  TESSALY_TRY(image, read_icon_argument(opts, trays.resources(), "icon"));
  icon->icon = std::move(*image);
  TESSALY_TRY(menu, read_menu(opts, trays, "menu"));
  icon->menu = std::move(*menu);
  TESSALY_TRY(tooltip, read_optional_string_argument(opts, "tooltip"));
  icon->tooltip = std::move(*tooltip);
  TESSALY_TRY(title, read_optional_string_argument(opts, "title"));
  icon->title = std::move(*title);
  if (given("visible")) {
    TESSALY_TRY(visible, read_bool_argument(opts, "visible"));
    icon->visible = *visible;
  }
  if (given("showMenuOnLeftClick")) {
    TESSALY_TRY(left, read_bool_argument(opts, "showMenuOnLeftClick"));
    icon->show_menu_on_left_click = *left;
  }
  if (given("tempDirPath")) {
    TESSALY_TRY(dir, read_temp_dir(opts, "tempDirPath"));
    icon->temp_dir = std::move(*dir);
  }
  // Nothing is shown or stored yet: an error in any option above just drops the half-filled icon.
  return icon;
}

}  // namespace

// The handlers share ownership of the controller, so it lives at least as long as they stay in the
// table.
void add_tray_services(ServiceTable& services, Controller trays) {
  services.insert_or_assign("tray.new", [trays](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(icon, make_icon(call, *trays));
    TESSALY_TRY(added, trays->add(std::move(*icon)));
    // The handle is made last, so an icon that add refused never gets one.
    return describe(*trays, *added);
  });
  services.insert_or_assign("tray.get_by_id", [trays](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(id, read_string_argument(call, call.name, "id"));
    const IconPtr icon = trays->find(*id);
    // An unknown id is answered with null, not with an error.
    if (!icon) return Json(nullptr);
    return describe(*trays, icon);
  });
  services.insert_or_assign("tray.remove_by_id", [trays](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(id, read_string_argument(call, call.name, "id"));
    return Json(trays->remove(*id));
  });

  services.insert_or_assign("tray.set_icon", changing(trays, [trays](const CommandCall& call, TrayIcon& icon) -> Read<void> {
    TESSALY_TRY(image, read_icon_argument(call, trays->resources(), "icon"));
    icon.icon = std::move(*image);
    return {};
  }));
  services.insert_or_assign("tray.set_menu", changing(trays, [trays](const CommandCall& call, TrayIcon& icon) -> Read<void> {
    TESSALY_TRY(menu, read_menu(call, *trays, "menu"));
    icon.menu = std::move(*menu);
    return {};
  }));
  // A missing or null "tooltip" clears the tooltip; "title" works the same way below.
  services.insert_or_assign("tray.set_tooltip", changing(trays, [](const CommandCall& call, TrayIcon& icon) -> Read<void> {
    TESSALY_TRY(tooltip, read_optional_string_argument(call, "tooltip"));
    icon.tooltip = std::move(*tooltip);
    return {};
  }));
  services.insert_or_assign("tray.set_title", changing(trays, [](const CommandCall& call, TrayIcon& icon) -> Read<void> {
    TESSALY_TRY(title, read_optional_string_argument(call, "title"));
    icon.title = std::move(*title);
    return {};
  }));
  services.insert_or_assign("tray.set_visible", changing(trays, [](const CommandCall& call, TrayIcon& icon) -> Read<void> {
    TESSALY_TRY(visible, read_bool_argument(call, "visible"));
    icon.visible = *visible;
    return {};
  }));
  services.insert_or_assign("tray.set_show_menu_on_left_click", changing(trays, [](const CommandCall& call, TrayIcon& icon) -> Read<void> {
    // The key is "onLeft" here, while tray.new calls the same setting "showMenuOnLeftClick".
    TESSALY_TRY(left, read_bool_argument(call, "onLeft"));
    icon.show_menu_on_left_click = *left;
    return {};
  }));
  services.insert_or_assign("tray.set_temp_dir_path", changing(trays, [](const CommandCall& call, TrayIcon& icon) -> Read<void> {
    TESSALY_TRY(dir, read_temp_dir(call, "path"));
    icon.temp_dir = std::move(*dir);
    return {};
  }));
  // A macOS menu bar icon drawn in the bar's own colours: nothing to do
  // elsewhere. The arguments are still checked.
  services.insert_or_assign("tray.set_icon_as_template", [trays](const CommandCall& call) -> CommandResult {
    // The handle must name a tray icon even though the icon is left as it is and the presenter is
    // not called.
    TESSALY_TRY(icon, read_resource<TrayIcon>(call, trays->resources(), "rid", "a tray icon"));
    TESSALY_TRY(as_template, read_bool_argument(call, "asTemplate"));
    return Json(nullptr);
  });
}

}  // namespace tessaly::shell
