/*
 * Gives menus their tree operations and turns the names and shortcuts pages write into the shell's
 * own values and back. The name functions search two constant tables; parse_accelerator() splits
 * its text at each plus sign and hands what is not a modifier to canonical_key(). A MenuEntry
 * holds its entries by shared pointer, so one entry can sit in several menus. insert() alone adds
 * such links, and it asks reaches() first so that no cycle forms; find() has no depth count of its
 * own and relies on that to end.
 */
#include "shell/services/menus/menu_model.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tessaly::shell {
namespace {

constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kKindNames = {{
    {MenuKind::menu, "Menu"},
    {MenuKind::submenu, "Submenu"},
    {MenuKind::item, "MenuItem"},
    {MenuKind::check, "Check"},
    {MenuKind::icon, "Icon"},
    {MenuKind::predefined, "Predefined"},
}};

struct PredefinedName {
  PredefinedAction action;
  std::string_view name;
  std::string_view text;
};

// Both lookups for predefined items search these rows. The name is matched exactly, case included:
// "SelectAll" is found, "selectall" is not. A new action needs a row here, or no page can name it.
constexpr std::array<PredefinedName, 10> kPredefined = {{
    {PredefinedAction::separator, "Separator", ""},
    {PredefinedAction::undo, "Undo", "Undo"},
    {PredefinedAction::redo, "Redo", "Redo"},
    {PredefinedAction::cut, "Cut", "Cut"},
    {PredefinedAction::copy, "Copy", "Copy"},
    {PredefinedAction::paste, "Paste", "Paste"},
    {PredefinedAction::select_all, "SelectAll", "Select All"},
    {PredefinedAction::minimize, "Minimize", "Minimize"},
    {PredefinedAction::maximize, "Maximize", "Maximize"},
    {PredefinedAction::close_window, "CloseWindow", "Close Window"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

constexpr std::array<std::string_view, 16> kNamedKeys = {
    "Enter", "Escape", "Tab", "Space", "Backspace", "Delete", "Insert", "Home",
    "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right", "Plus"};
// The plus sign is absent because parse_accelerator() splits at it; that key is written Plus.
constexpr std::string_view kPunctuation = "-=[]\\;',./`";

// Single characters are settled first, so "f" is the letter F and never meets the function key
// test. Longer tokens match in any case but are answered in one spelling: "pageup" gives "PageUp",
// "esc" gives "Escape".
std::optional<std::string> canonical_key(std::string_view token) {
  if (token.size() == 1) {
    const char c = token[0];
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
    if (kPunctuation.find(c) != std::string_view::npos) return std::string(1, c);
    return std::nullopt;
  }
  const std::string name = lower(token);
  for (const std::string_view key : kNamedKeys) {
    if (lower(key) == name) return std::string(key);
  }
  if (name == "minus") return std::string("-");
  if (name == "return") return std::string("Enter");
  if (name == "esc") return std::string("Escape");
  if (name.size() >= 2 && name[0] == 'f' && name.size() <= 3 &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // At most two digits get this far, so stoi() can neither overflow nor throw. "f24" gives
    // "F24"; "f25", "f0" and "f05" are refused.
    const int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 24 && name[1] != '0') return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "MenuItem";
}

std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  for (const auto& [kind, n] : kKindNames) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

std::optional<PredefinedAction> predefined_action_from_name(std::string_view name) {
  for (const auto& entry : kPredefined) {
    if (entry.name == name) return entry.action;
  }
  return std::nullopt;
}

std::string_view predefined_text(PredefinedAction action) {
  for (const auto& entry : kPredefined) {
    if (entry.action == action) return entry.text;
  }
  return "";
}

// Each turn takes the text up to the next plus sign: "Ctrl+Shift+c" sets control, then shift, then
// the key "C", and the loop ends as no plus follows. Spaces are not trimmed, so "Ctrl + C" fails
// at "Ctrl ", an unknown key.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  const auto refuse = [text](std::string_view why) {
    return std::unexpected("invalid accelerator \"" + std::string(text) + "\": " + std::string(why));
  };
  Accelerator accelerator;
  std::optional<std::string> key;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    const std::string_view token =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    // Empty text and a leading, doubled or trailing plus all end here. In "Ctrl+" the start moves
    // to 5, the length of the text, where substr() still gives an empty view instead of throwing.
    if (token.empty()) return refuse("an empty part (write the + key as Plus)");
    if (key) return refuse("the key must come last, after the modifiers");
    const std::string name = lower(token);
    bool* modifier = nullptr;
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control" ||
        name == "cmd" || name == "command") {
      modifier = &accelerator.control;
    } else if (name == "alt" || name == "option") {
      modifier = &accelerator.alt;
    } else if (name == "shift") {
      modifier = &accelerator.shift;
    } else if (name == "super" || name == "meta") {
      modifier = &accelerator.super;
    }
    if (modifier != nullptr) {
      // Spellings of one modifier share a flag, so "Ctrl+Cmd+C" counts as a repeat.
      if (*modifier) return refuse("a modifier given twice");
      *modifier = true;
    } else {
      key = canonical_key(token);
      if (!key) return refuse("unknown key \"" + std::string(token) + "\"");
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return refuse("no key, only modifiers");
  accelerator.key = std::move(*key);
  return accelerator;
}

// The order is fixed, whatever order was read: "shift+ctrl+c" is shown as "Ctrl+Shift+C", which
// parse_accelerator() reads back to the same value.
std::string accelerator_label(const Accelerator& accelerator) {
  std::string label;
  if (accelerator.control) label += "Ctrl+";
  if (accelerator.alt) label += "Alt+";
  if (accelerator.shift) label += "Shift+";
  if (accelerator.super) label += "Super+";
  return label + accelerator.key;
}

std::expected<void, std::string> MenuEntry::insert(
    std::size_t position, const std::vector<std::shared_ptr<MenuEntry>>& items) {
  if (!holds_entries()) {
    return std::unexpected("a " + std::string(menu_kind_name(kind_)) + " holds no items");
  }
  if (position > entries_.size()) {
    return std::unexpected("position " + std::to_string(position) + " is past the end (" +
                           std::to_string(entries_.size()) + " items)");
  }
  // Every item is checked before entries_ changes, so a refusal leaves the menu as it was. The
  // pointers must not be null.
  for (const auto& item : items) {
    if (item->kind() == MenuKind::menu) {
      return std::unexpected(std::string("a Menu cannot be put in another; use a Submenu"));
    }
    // The search runs down from the item, so it also catches an entry put into itself. An item
    // with 64 levels below it passes; one with 65 is refused.
    const auto reaches = item->reaches(*this, kMaxMenuDepth);
    if (!reaches) {
      return std::unexpected("submenus nest at most " + std::to_string(kMaxMenuDepth) +
                             " levels deep");
    }
    if (*reaches) return std::unexpected("submenu " + item->id() + " contains this menu");
  }
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
  return {};
}

// Compares addresses, not ids, and looks at direct entries only: the same entry deeper down stays.
bool MenuEntry::remove(const MenuEntry& item) {
  return std::erase_if(entries_, [&item](const auto& entry) { return entry.get() == &item; }) > 0;
}

std::shared_ptr<MenuEntry> MenuEntry::remove_at(std::size_t position) {
  if (position >= entries_.size()) return nullptr;
  auto entry = entries_[position];
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
  return entry;
}

std::shared_ptr<MenuEntry> MenuEntry::find(std::string_view id) const {
  for (const auto& entry : entries_) {
    if (entry->id() == id) return entry;
    if (auto below = entry->find(id)) return below;
  }
  return nullptr;
}

// The walk starts one level above the items insert() measured, so it gets more levels than
// insert() gives. If they run out even so, the answer is true.
bool MenuEntry::contains(const MenuEntry& entry) const {
  return reaches(entry, kMaxMenuDepth + 2).value_or(true);
}

std::optional<bool> MenuEntry::reaches(const MenuEntry& entry, std::size_t depth_left) const {
  if (this == &entry) return true;
  // Comes before the depth test, so an entry holding nothing at the last level is a plain no, not
  // a lack of levels.
  if (entries_.empty()) return false;
  if (depth_left == 0) return std::nullopt;
  for (const auto& child : entries_) {
    const auto below = child->reaches(entry, depth_left - 1);
    if (!below || *below) return below;
  }
  return false;
}

// Ids are taken from the top down: the menu's, then each submenu's before those of its items. The
// tree has 14 entries: the menu, two submenus, seven items under Edit and four under Window,
// separators included.
std::shared_ptr<MenuEntry> default_menu(const std::function<std::string()>& next_id) {
  const auto predefined = [&](PredefinedAction action) {
    auto entry = std::make_shared<MenuEntry>(MenuKind::predefined, next_id());
    entry->action = action;
    entry->text = std::string(predefined_text(action));
    return entry;
  };
  const auto submenu = [&](std::string text, std::initializer_list<PredefinedAction> actions) {
    auto entry = std::make_shared<MenuEntry>(MenuKind::submenu, next_id());
    entry->text = std::move(text);
    std::vector<std::shared_ptr<MenuEntry>> items;
    for (const PredefinedAction action : actions) items.push_back(predefined(action));
    (void)entry->insert(0, items);
    return entry;
  };
  auto menu = std::make_shared<MenuEntry>(MenuKind::menu, next_id());
  using enum PredefinedAction;
  (void)menu->insert(0, {submenu("Edit", {undo, redo, separator, cut, copy, paste, select_all}),
                         submenu("Window", {minimize, maximize, separator, close_window})});
  return menu;
}

}  // namespace tessaly::shell
