#pragma once
// Menus as the shell keeps them, whatever draws them: a menu holds entries in
// order; an entry is a plain item, a check item, an item with an icon, a
// submenu (an item holding entries of its own) or a predefined item whose
// action the shell performs itself (a separator, Copy, ...). Backends draw
// this model (as a context menu or a menu bar) and report activations back.
// An entry may sit in several menus; no menu may contain itself.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/services/images/image_codec.hpp"
#include "shell/services/resource_table.hpp"

namespace tessaly::shell {

// How deep submenus may nest. Every insert checks it of what it puts in, so
// no walk over a menu goes deeper than this (and a little more).
inline constexpr std::size_t kMaxMenuDepth = 64;

enum class MenuKind { menu, submenu, item, check, icon, predefined };

// The kind's name as pages write it: "Menu", "Submenu", "MenuItem",
// "Check", "Icon", "Predefined".
std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> menu_kind_from_name(std::string_view name);

// What a predefined item does when activated.
enum class PredefinedAction {
  separator, undo, redo, cut, copy, paste, select_all, minimize, maximize, close_window
};

// Names as pages write them: "Separator", "Undo", "Redo", "Cut", "Copy",
// "Paste", "SelectAll", "Minimize", "Maximize", "CloseWindow".
std::optional<PredefinedAction> predefined_action_from_name(std::string_view name);
// The text shown for it ("Copy", "Select All", ...).
std::string_view predefined_text(PredefinedAction action);

// A keyboard shortcut: modifiers and one key, read from text such as
// "CmdOrCtrl+Shift+C" (case does not matter; "CmdOrCtrl", "CommandOrControl",
// "Ctrl", "Control", "Cmd" and "Command" mean Control off macOS; "Alt",
// "Option"; "Shift"; "Super", "Meta"). The key is a letter, a digit, F1 to
// F24, or one of the named keys (Enter, Escape, Tab, Space, Backspace,
// Delete, Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right, Plus,
// Minus, and the punctuation keys written as themselves).
struct Accelerator {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  // The key in its canonical spelling: "C", "7", "F5", "Delete", "Plus", ",".
  std::string key;
};

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);
// "Ctrl+Shift+C": how menus of Linux and Windows show it.
std::string accelerator_label(const Accelerator& accelerator);

class MenuEntry final : public Resource {
 public:
  MenuEntry(MenuKind kind, std::string id) : kind_(kind), id_(std::move(id)) {}

  MenuKind kind() const noexcept { return kind_; }
  const std::string& id() const noexcept { return id_; }
  bool holds_entries() const noexcept {
    return kind_ == MenuKind::menu || kind_ == MenuKind::submenu;
  }

  std::string text;
  bool enabled = true;
  bool checked = false;  // check items only
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const RgbaImage> icon;  // icon items only
  PredefinedAction action = PredefinedAction::separator;  // predefined items only
  // Counts this entry against the bound of the page that made it
  // (ResourceTable::hold_menu_entry) for as long as the entry lives.
  std::shared_ptr<const void> page_hold;

  const std::vector<std::shared_ptr<MenuEntry>>& entries() const noexcept { return entries_; }

  // Puts `items` at `position` (0 to the number of entries), in order. Refused
  // as a whole, with the reason, when this entry holds no entries, an item is
  // a menu (only submenus nest) or contains this entry, or the position is
  // past the end.
  std::expected<void, std::string> insert(std::size_t position,
                                          const std::vector<std::shared_ptr<MenuEntry>>& items);
  // Takes out every occurrence of `item`; false when there was none.
  bool remove(const MenuEntry& item);
  // Takes out the entry at `position`; null when there is none.
  std::shared_ptr<MenuEntry> remove_at(std::size_t position);
  // The first entry with this id, depth first, this entry not included.
  std::shared_ptr<MenuEntry> find(std::string_view id) const;
  // Whether `entry` is this entry or lies anywhere below it.
  bool contains(const MenuEntry& entry) const;

 private:
  // contains() looking at most `depth_left` levels down: nullopt when the
  // entries go deeper.
  std::optional<bool> reaches(const MenuEntry& entry, std::size_t depth_left) const;

  MenuKind kind_;
  std::string id_;
  std::vector<std::shared_ptr<MenuEntry>> entries_;
};

// The menu create_default gives: an Edit submenu (Undo, Redo, Cut, Copy,
// Paste, Select All) and a Window submenu (Minimize, Maximize, Close Window),
// their ids made by `next_id`.
std::shared_ptr<MenuEntry> default_menu(const std::function<std::string()>& next_id);

}  // namespace tessaly::shell
