/*
 * Answers a page's menu commands and reports activated items back to it. add_menu_services() puts
 * one function per command into the service table; these read their arguments, look entries up by
 * handle in the resource table, work on the MenuEntry tree and answer with JSON or an error text.
 * New entries are counted against the page's bound before describe() gives them a handle. Commands
 * that change a menu tell the presenter after the change is made. Activations come the other way,
 * through MenuController::activate(), which can emit an event carrying the entry's id.
 */
#include "shell/services/menus/menu_service.hpp"

#include <algorithm>
#include <utility>

#include "shell/services/images/image_service.hpp"
#include "shell/services/service_arguments.hpp"

namespace tessaly::shell {
namespace {

using EntryPtr = std::shared_ptr<MenuEntry>;
using Controller = std::shared_ptr<MenuController>;

template <typename T>
using Read = std::expected<T, std::string>;

Read<EntryPtr> read_entry(const CommandCall& call, MenuController& menus, std::string_view key) {
  return read_resource<MenuEntry>(call, menus.resources(), key, "a menu or menu item");
}

// A menu or submenu: what holds items.
Read<EntryPtr> read_container(const CommandCall& call, MenuController& menus,
                              std::string_view key) {
  auto entry = read_entry(call, menus, key);
  if (entry && !(*entry)->holds_entries()) {
    return std::unexpected(argument_error(
        call.name, key,
        "a " + std::string(menu_kind_name((*entry)->kind())) + " holds no items"));
  }
  return entry;
}

// One handle or an array of them.
Read<std::vector<EntryPtr>> read_items(const CommandCall& call, MenuController& menus,
                                       std::string_view key) {
  TESSALY_TRY(value, find_argument_value(call, key));
  std::vector<EntryPtr> items;
  // An empty array gives no items and is no error. A value that is missing or not an array goes to
  // read_entry() below as a single handle.
  if (*value != nullptr && (*value)->is_array()) {
    for (const Json& handle : **value) {
      // read_entry() takes its handle from a call's arguments by key, so each element is wrapped
      // in a call of its own under the same command name and key.
      CommandCall one{call.name, Json::object({{std::string(key), handle}})};
      TESSALY_TRY(item, read_entry(one, menus, key));
      items.push_back(std::move(*item));
    }
    return items;
  }
  TESSALY_TRY(item, read_entry(call, menus, key));
  items.push_back(std::move(*item));
  return items;
}

// Counts `made`, entries just made for the page, against its bound: all of
// them, or none with the reason.
Read<void> hold_for_page(MenuController& menus, const std::vector<MenuEntry*>& made) {
  ResourceTable& table = menus.resources();
  const std::size_t limit = table.limits().menu_entries;
  // Subtracting the smaller of the two keeps the unsigned difference from wrapping when the count
  // is at or past the limit. With a limit of 10000 and 9990 held, 10 places are left, so a default
  // menu of 14 entries is refused as a whole.
  if (made.size() > limit - std::min(limit, table.menu_entries())) {
    return std::unexpected("a page may hold at most " + std::to_string(limit) +
                           " menus and menu items, and this page holds " +
                           std::to_string(table.menu_entries()) + ": close those it no longer uses");
  }
  // The hold is a member of the entry, so an entry that is destroyed gives its place back without
  // any call here.
  for (MenuEntry* entry : made) entry->page_hold = table.hold_menu_entry();
  return {};
}

// `entry` and every entry below it.
void collect_tree(MenuEntry& entry, std::vector<MenuEntry*>& into) {
  // These pointers own nothing, so the tree must outlive the list. An entry sitting in two places
  // would be listed twice; the default menu, the one tree passed here, has each entry once.
  into.push_back(&entry);
  for (const auto& item : entry.entries()) collect_tree(*item, into);
}

// Describing an entry gives it a handle if it has none, so even a command that only looks, such as
// menu.items, can add to the resource table.
Json describe(MenuController& menus, const EntryPtr& entry) {
  Json answer = Json::object();
  answer["rid"] = menus.handle_of(entry);
  answer["id"] = entry->id();
  answer["kind"] = std::string(menu_kind_name(entry->kind()));
  return answer;
}

// Without text the answer is an empty optional, not an error; menu.set_accelerator stores it and
// so takes the shortcut away.
Read<std::optional<Accelerator>> read_accelerator(const CommandCall& call, std::string_view key) {
  TESSALY_TRY(text, read_optional_string_argument(call, key));
  if (!*text) return std::optional<Accelerator>();
  auto accelerator = parse_accelerator(**text);
  if (!accelerator) return std::unexpected(argument_error(call.name, key, accelerator.error()));
  return std::optional<Accelerator>(std::move(*accelerator));
}

// The options of menu.new, under "options" (all optional): id, text,
// enabled, checked (Check), accelerator (items), icon (Icon), item
// (Predefined: its name; required) and items (Menu, Submenu).
Read<EntryPtr> make_entry(const CommandCall& call, MenuController& menus) {
  TESSALY_TRY(kind_name, read_string_argument(call, call.name, "kind"));
  const auto kind = menu_kind_from_name(*kind_name);
  if (!kind) {
    return std::unexpected(argument_error(
        call.name, "kind",
        "unknown kind `" + *kind_name + "`, expected Menu, Submenu, MenuItem, Check, Icon or Predefined"));
  }
  TESSALY_TRY(options_value, find_argument_value(call, "options"));
  Json options = Json::object();
  if (*options_value != nullptr && !(*options_value)->is_null()) {
    if (!(*options_value)->is_object()) {
      return std::unexpected(argument_error(call.name, "options",
                                            "invalid type: " + describe_unexpected_value(**options_value) +
                                                ", expected a map"));
    }
    options = **options_value;
  }
  // The options are read as the arguments of a call of their own, so that
  // their errors name the option.
  const CommandCall opts{call.name, options};
  // Null counts as not given: a plain item may come with checked set to null, but not with checked
  // set to false.
  const auto given = [&options](std::string_view key) {
    const auto member = options.find(key);
    return member != options.end() && !member->is_null();
  };
  const auto refuse_option = [&](std::string_view key, std::string_view kinds) -> Read<EntryPtr> {
    return std::unexpected(argument_error(call.name, key,
                                          "only " + std::string(kinds) + " take this option"));
  };

  TESSALY_TRY(id, read_optional_string_argument(opts, "id"));
  if (*id && (*id)->empty()) return std::unexpected(argument_error(call.name, "id", "an empty id"));
  // The argument of value_or() is evaluated in any case, so the counter advances even when the
  // page names an id, and made ids can skip numbers.
  auto entry = std::make_shared<MenuEntry>(*kind, id->value_or(menus.next_id()));
  // Counted before the remaining options are read. If one of them is refused, the entry is
  // destroyed on return, and its hold with it.
  TESSALY_TRY(held, hold_for_page(menus, {entry.get()}));

  if (*kind == MenuKind::predefined) {
    TESSALY_TRY(name, read_string_argument(opts, call.name, "item"));
    const auto action = predefined_action_from_name(*name);
    if (!action) {
      return std::unexpected(argument_error(
          call.name, "item",
          "unknown predefined item `" + *name +
              "`, expected Separator, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, "
              "Maximize or CloseWindow"));
    }
    entry->action = *action;
    // The text option is read after this, so a page can replace the standard text.
    entry->text = std::string(predefined_text(*action));
  } else if (given("item")) {
    return refuse_option("item", "Predefined items");
  }

  TESSALY_TRY(text, read_optional_string_argument(opts, "text"));
  if (*text) entry->text = std::move(**text);
  if (given("enabled")) {
    TESSALY_TRY(enabled, read_bool_argument(opts, "enabled"));
    entry->enabled = *enabled;
  }
  if (given("checked")) {
    if (*kind != MenuKind::check) return refuse_option("checked", "Check items");
    TESSALY_TRY(checked, read_bool_argument(opts, "checked"));
    entry->checked = *checked;
  }
  if (given("accelerator")) {
    if (entry->holds_entries()) return refuse_option("accelerator", "items");
    TESSALY_TRY(accelerator, read_accelerator(opts, "accelerator"));
    entry->accelerator = std::move(*accelerator);
  }
  if (given("icon")) {
    if (*kind != MenuKind::icon) return refuse_option("icon", "Icon items");
    TESSALY_TRY(icon, read_icon_argument(opts, menus.resources(), "icon"));
    entry->icon = std::move(*icon);
  }
  if (given("items")) {
    if (!entry->holds_entries()) return refuse_option("items", "Menu and Submenu");
    TESSALY_TRY(items, read_items(opts, menus, "items"));
    // The entry is new and has no handle yet, so no item can contain it. What insert() can still
    // refuse is a Menu among the items, or nesting that is too deep.
    if (auto put = entry->insert(0, *items); !put) {
      return std::unexpected(argument_error(call.name, "items", put.error()));
    }
  }
  return entry;
}

// For commands that need only the entry behind rid. The action gets a shared pointer of its own,
// which keeps the entry alive until it returns.
ServiceOperation on_entry(Controller menus, std::function<CommandResult(const CommandCall&, EntryPtr)> action) {
  return [menus, action](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(entry, read_entry(call, *menus, "rid"));
    return action(call, std::move(*entry));
  };
}

// An operation that changes an entry: what is shown follows.
ServiceOperation changing(Controller menus,
                          std::function<Read<void>(const CommandCall&, MenuEntry&)> change) {
  return changing_resource<MenuEntry>(std::move(menus), "a menu or menu item", std::move(change),
                                      [](MenuController& controller, MenuEntry&) -> Read<void> {
                                        controller.presenter().menus_changed();
                                        return {};
                                      });
}

// append, prepend, insert: `position` picks where.
ServiceOperation adding(Controller menus, std::function<Read<std::size_t>(const CommandCall&, const MenuEntry&)> position) {
  return [menus, position](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(menu, read_container(call, *menus, "rid"));
    TESSALY_TRY(items, read_items(call, *menus, "items"));
    // Worked out last, from the menu as it stands just before the insert, so the size that
    // menu.append answers is the end of the list.
    TESSALY_TRY(at, position(call, **menu));
    if (auto put = (*menu)->insert(*at, *items); !put) {
      return std::unexpected(argument_error(call.name, "items", put.error()));
    }
    menus->presenter().menus_changed();
    return Json(nullptr);
  };
}

ServiceOperation menu_bar(Controller menus) {
  return [menus](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(menu, read_entry(call, *menus, "rid"));
    // A Submenu holds items too, so read_container() would let one through; the kind has to be
    // tested itself.
    if ((*menu)->kind() != MenuKind::menu) {
      return std::unexpected(argument_error(call.name, "rid", "only a Menu can be a menu bar"));
    }
    menus->presenter().set_window_menu(*menu);
    return Json(nullptr);
  };
}

}  // namespace

MenuController::MenuController(std::shared_ptr<ResourceTable> resources, MenuPresenter& presenter,
                               EventEmitter emit)
    : resources_(std::move(resources)), presenter_(presenter), emit_(std::move(emit)) {}

// The entry is still used after the presenter has run, to read its id for the event, so the caller
// must keep it alive for the whole call.
void MenuController::activate(MenuEntry& entry) {
  if (!entry.enabled) return;
  if (entry.kind() == MenuKind::check) {
    // The state flips before the presenter is told and before the event goes out, so a page that
    // asks menu.is_checked on the event gets the new value. The event itself carries only the id.
    entry.checked = !entry.checked;
    presenter_.menus_changed();
  }
  if (entry.kind() == MenuKind::predefined) {
    // A separator neither acts nor sends an event. Other predefined items are performed and then
    // go on to the event below.
    if (entry.action == PredefinedAction::separator) return;
    presenter_.perform(entry.action);
  }
  if (emit_) emit_(kMenuEventName, Json::object({{"id", entry.id()}}));
}

// Looks the entry up by address, so while it is in the table, asking again gives the same handle:
// menu.get and menu.items agree on the rid of one entry.
ResourceId MenuController::handle_of(const std::shared_ptr<MenuEntry>& entry) {
  if (const auto id = resources_->id_of(entry.get())) return *id;
  return resources_->add(entry);
}

// The counter is raised before use, so two calls on one controller give different ids.
std::string MenuController::next_id() { return "tessaly-menu-" + std::to_string(++ids_); }

// The functions capture the shared pointer by value, so the controller lives at least as long as
// the table keeps them. insert_or_assign() replaces a function already registered under the same
// name.
void add_menu_services(ServiceTable& services, std::shared_ptr<MenuController> menus) {
  services.insert_or_assign("menu.new", [menus](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(entry, make_entry(call, *menus));
    return describe(*menus, *entry);
  });
  services.insert_or_assign("menu.create_default", [menus](const CommandCall&) -> CommandResult {
    const auto menu = default_menu([&menus] { return menus->next_id(); });
    std::vector<MenuEntry*> made;
    collect_tree(*menu, made);
    // The tree is counted as one group, before describe() makes a handle. If its 14 entries do not
    // fit, the whole tree is dropped on return and the resource table has gained nothing.
    TESSALY_TRY(held, hold_for_page(*menus, made));
    return describe(*menus, menu);
  });
  services.insert_or_assign("menu.get", [menus](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(menu, read_container(call, *menus, "rid"));
    TESSALY_TRY(id, read_string_argument(call, call.name, "id"));
    // Searches every level below the menu, but not the menu itself. An unknown id is answered with
    // null, not an error.
    const auto found = (*menu)->find(*id);
    return found ? describe(*menus, found) : Json(nullptr);
  });
  services.insert_or_assign("menu.items", [menus](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(menu, read_container(call, *menus, "rid"));
    Json items = Json::array();
    // Direct entries only. One that sits here twice is listed twice, with the same handle.
    for (const auto& entry : (*menu)->entries()) items.push_back(describe(*menus, entry));
    return items;
  });

  services.insert_or_assign("menu.append", adding(menus, [](const CommandCall&, const MenuEntry& menu) -> Read<std::size_t> {
    return menu.entries().size();
  }));
  services.insert_or_assign("menu.prepend", adding(menus, [](const CommandCall&, const MenuEntry&) -> Read<std::size_t> {
    return std::size_t{0};
  }));
  services.insert_or_assign("menu.insert", adding(menus, [](const CommandCall& call, const MenuEntry& menu) -> Read<std::size_t> {
    // The bound is the current number of entries, which is itself a valid position: with three
    // entries, 3 puts the items at the end.
    TESSALY_TRY(position, read_unsigned_argument(call, "position", menu.entries().size()));
    return static_cast<std::size_t>(*position);
  }));
  services.insert_or_assign("menu.remove", [menus](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(menu, read_container(call, *menus, "rid"));
    TESSALY_TRY(item, read_entry(call, *menus, "item"));
    // Takes the item out of every place it has directly in this menu. One that lies only in a
    // submenu is reported as not in it.
    if (!(*menu)->remove(**item)) {
      return std::unexpected("item " + (*item)->id() + " is not in menu " + (*menu)->id());
    }
    menus->presenter().menus_changed();
    return Json(nullptr);
  });
  services.insert_or_assign("menu.remove_at", [menus](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(menu, read_container(call, *menus, "rid"));
    TESSALY_TRY(position, read_unsigned_argument(call, "position", UINT32_MAX));
    // The returned pointer keeps the entry alive, so it can still be described and given a handle
    // after leaving the menu.
    const auto removed = (*menu)->remove_at(static_cast<std::size_t>(*position));
    // A position past the end is answered with null, not an error. Nothing changed, so the
    // presenter is not told.
    if (!removed) return Json(nullptr);
    menus->presenter().menus_changed();
    return describe(*menus, removed);
  });

  services.insert_or_assign("menu.popup", [menus](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(menu, read_container(call, *menus, "rid"));
    TESSALY_TRY(at_value, find_argument_value(call, "at"));
    std::optional<MenuPoint> at;
    if (*at_value != nullptr && !(*at_value)->is_null()) {
      const Json& point = **at_value;
      // The && stops at the first failure, so x and y are looked up only on an object that has
      // both.
      const bool valid = point.is_object() && point.contains("x") && point.contains("y") &&
                         point["x"].is_number() && point["y"].is_number();
      if (!valid) {
        return std::unexpected(argument_error(call.name, "at", "expected { x, y } with two numbers"));
      }
      at = MenuPoint{point["x"].get<double>(), point["y"].get<double>()};
    }
    if (auto shown = menus->presenter().popup(*menu, at); !shown) {
      return std::unexpected(std::move(shown.error()));
    }
    return Json(nullptr);
  });

  services.insert_or_assign("menu.text", on_entry(menus, [](const CommandCall&, EntryPtr entry) -> CommandResult {
    return Json(entry->text);
  }));
  services.insert_or_assign("menu.set_text", changing(menus, [](const CommandCall& call, MenuEntry& entry) -> Read<void> {
    TESSALY_TRY(text, read_string_argument(call, call.name, "text"));
    entry.text = std::move(*text);
    return {};
  }));
  services.insert_or_assign("menu.is_enabled", on_entry(menus, [](const CommandCall&, EntryPtr entry) -> CommandResult {
    return Json(entry->enabled);
  }));
  services.insert_or_assign("menu.set_enabled", changing(menus, [](const CommandCall& call, MenuEntry& entry) -> Read<void> {
    TESSALY_TRY(enabled, read_bool_argument(call, "enabled"));
    entry.enabled = *enabled;
    return {};
  }));
  // Shared by menu.is_checked and menu.set_checked, and captured there by copy because those
  // functions outlive this local.
  const auto check_only = [](const CommandCall& call, const MenuEntry& entry) -> Read<void> {
    if (entry.kind() == MenuKind::check) return {};
    return std::unexpected(argument_error(call.name, "rid", "only a Check item has a checked state"));
  };
  services.insert_or_assign("menu.is_checked", on_entry(menus, [check_only](const CommandCall& call, EntryPtr entry) -> CommandResult {
    if (auto check = check_only(call, *entry); !check) return std::unexpected(std::move(check.error()));
    return Json(entry->checked);
  }));
  services.insert_or_assign("menu.set_checked", changing(menus, [check_only](const CommandCall& call, MenuEntry& entry) -> Read<void> {
    if (auto check = check_only(call, entry); !check) return check;
    TESSALY_TRY(checked, read_bool_argument(call, "checked"));
    // Stores the state it is given, where activate() flips the old one and goes on to emit an
    // event.
    entry.checked = *checked;
    return {};
  }));
  services.insert_or_assign("menu.set_accelerator", changing(menus, [](const CommandCall& call, MenuEntry& entry) -> Read<void> {
    if (entry.holds_entries()) {
      return std::unexpected(argument_error(call.name, "rid", "a menu or submenu has no accelerator"));
    }
    TESSALY_TRY(accelerator, read_accelerator(call, "accelerator"));
    entry.accelerator = std::move(*accelerator);
    return {};
  }));
  services.insert_or_assign("menu.set_icon", [menus](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(entry, read_entry(call, *menus, "rid"));
    if ((*entry)->kind() != MenuKind::icon) {
      return std::unexpected(argument_error(call.name, "rid", "only an Icon item has an icon"));
    }
    // Read before the entry is touched, so a refused icon leaves the old one in place.
    TESSALY_TRY(icon, read_icon_argument(call, menus->resources(), "icon"));
    (*entry)->icon = std::move(*icon);
    menus->presenter().menus_changed();
    return Json(nullptr);
  });

  // Linux and Windows have no application menu apart from the windows': the
  // app menu is the menu bar of the window, as the window menu is.
  services.insert_or_assign("menu.set_as_window_menu", menu_bar(menus));
  services.insert_or_assign("menu.set_as_app_menu", menu_bar(menus));
  // The Window and Help menus of a macOS menu bar: nothing to do elsewhere.
  // The handle is still checked.
  for (const char* name : {"menu.set_as_windows_menu_for_nsapp", "menu.set_as_help_menu_for_nsapp"}) {
    services.insert_or_assign(name, [menus](const CommandCall& call) -> CommandResult {
      TESSALY_TRY(menu, read_entry(call, *menus, "rid"));
      return Json(nullptr);
    });
  }
}

}  // namespace tessaly::shell
