// Menus on Windows: the shared menu model drawn as Win32 menus, a context
// menu (TrackPopupMenuEx) over the web view or the window's menu bar
// (SetMenu), and the page's resource table. What the menu operations do is
// shared code (menu_service.cpp); this file only draws and reports clicks.
#if !defined(_WIN32)
#error "menu_win32.cpp is for Windows only"
#endif

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/services/images/image_service.hpp"
#include "platform/win32_support.hpp"
#include "shell/win32/icons_win32.hpp"
#include "shell/win32/shell_window_win32.hpp"
#include "shell/win32/system_functions_win32.hpp"

namespace tessaly::shell::win32 {
namespace {

using platform::win32::to_wide;

// Posted to the window to show a context menu once the call that asked for
// it has been answered: the menu's own loop runs until it is closed.
constexpr UINT kShowPopup = WM_APP + 20;
// The size menu icons are drawn at, before the monitor's scaling.
constexpr int kMenuIconSize = 16;

using platform::win32::ScopedMenu;

using platform::win32::ScopedBitmap;

// A drawn menu: its handle, what each command id stands for, and the icons
// it shows (which must outlive it).
struct DrawnMenu {
  ScopedMenu menu;
  std::vector<std::shared_ptr<MenuEntry>> commands;  // command id n is commands[n - 1]
  std::vector<ScopedBitmap> icons;
};

std::wstring item_text(const MenuEntry& entry) {
  std::wstring text;
  // A single & marks the mnemonic: the text is shown as it is.
  for (const wchar_t c : to_wide(entry.text)) {
    text.push_back(c);
    if (c == L'&') text.push_back(L'&');
  }
  if (entry.accelerator) text += L"\t" + to_wide(accelerator_label(*entry.accelerator));
  return text;
}

// A premultiplied 32-bit top-down bitmap of the icon, scaled to the size
// menus show at `dpi`.
ScopedBitmap icon_bitmap(const RgbaImage& icon, int dpi) {
  const int size = scaled(kMenuIconSize, dpi);
  return bitmap_from_rgba(icon.rgba, icon.width, icon.height, size, size, Alpha::premultiplied);
}

// `dpi`: the DPI of the window the menu is shown for, which on a second
// monitor may not be the system's.
void fill(HMENU menu, const MenuEntry& from, DrawnMenu& drawn, int dpi) {
  for (const auto& entry : from.entries()) {
    if (entry->kind() == MenuKind::predefined && entry->action == PredefinedAction::separator) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring text = item_text(*entry);
    UINT flags = static_cast<UINT>(MF_STRING) | static_cast<UINT>(entry->enabled ? MF_ENABLED : MF_GRAYED);
    if (entry->holds_entries()) {
      HMENU sub = ::CreatePopupMenu();
      fill(sub, *entry, drawn, dpi);
      // The parent destroys its submenus.
      ::AppendMenuW(menu, flags | static_cast<UINT>(MF_POPUP), reinterpret_cast<UINT_PTR>(sub), text.c_str());
      continue;
    }
    if (entry->kind() == MenuKind::check && entry->checked) flags |= static_cast<UINT>(MF_CHECKED);
    drawn.commands.push_back(entry);
    const UINT command = static_cast<UINT>(drawn.commands.size());
    ::AppendMenuW(menu, flags, command, text.c_str());
    if (entry->kind() == MenuKind::icon && entry->icon) {
      ScopedBitmap bitmap = icon_bitmap(*entry->icon, dpi);
      if (bitmap) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_BITMAP;
        info.hbmpItem = bitmap.get();
        ::SetMenuItemInfoW(menu, command, FALSE, &info);
        drawn.icons.push_back(std::move(bitmap));
      }
    }
  }
}

class Win32MenuPresenter final : public MenuPresenter {
 public:
  explicit Win32MenuPresenter(ShellWindow& window) : window_(window) {}

  ~Win32MenuPresenter() override {
    if (window_.hwnd != nullptr && bar_.menu) ::SetMenu(window_.hwnd, nullptr);
  }


  std::expected<void, std::string> popup(std::shared_ptr<MenuEntry> menu,
                                         std::optional<MenuPoint> at) override {
    HWND hwnd = window_.hwnd;
    if (hwnd == nullptr || !::IsWindowVisible(hwnd)) {
      return std::unexpected(std::string("the menu cannot be shown: the window is not shown"));
    }
    POINT point{};
    if (at) {
      // Logical pixels over the web view, which fills the client area below
      // the menu bar.
      const RECT bounds = window_.web_view_bounds();
      const int dpi = window_dpi(hwnd);
      point.x = bounds.left + scaled(static_cast<int>(at->x), dpi);
      point.y = bounds.top + scaled(static_cast<int>(at->y), dpi);
      ::ClientToScreen(hwnd, &point);
    } else {
      ::GetCursorPos(&point);
    }
    pending_ = std::move(menu);
    pending_point_ = point;
    ::PostMessageW(hwnd, kShowPopup, 0, 0);
    return {};
  }

  void set_window_menu(std::shared_ptr<MenuEntry> menu) override {
    window_menu_ = std::move(menu);
    redraw_bar();
  }

  void menus_changed() override {
    if (window_menu_) redraw_bar();
  }

  void perform(PredefinedAction action) override {
    // The web view's own editing commands, through the keys it knows them by.
    const auto keys = [this](std::initializer_list<WORD> chord) {
      if (window_.controller) window_.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      std::vector<INPUT> inputs;
      for (const WORD key : chord) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        inputs.push_back(down);
      }
      for (auto key = chord.end(); key != chord.begin();) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *--key;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(up);
      }
      ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    };
    switch (action) {
      case PredefinedAction::separator: break;
      case PredefinedAction::undo: keys({VK_CONTROL, 'Z'}); break;
      case PredefinedAction::redo: keys({VK_CONTROL, 'Y'}); break;
      case PredefinedAction::cut: keys({VK_CONTROL, 'X'}); break;
      case PredefinedAction::copy: keys({VK_CONTROL, 'C'}); break;
      case PredefinedAction::paste: keys({VK_CONTROL, 'V'}); break;
      case PredefinedAction::select_all: keys({VK_CONTROL, 'A'}); break;
      case PredefinedAction::minimize: window_.minimize(); break;
      case PredefinedAction::maximize: window_.is_maximized() ? window_.unmaximize() : window_.maximize(); break;
      case PredefinedAction::close_window: window_.close(); break;
    }
  }

  std::optional<LRESULT> handle(UINT message, WPARAM wparam) {
    if (message == kShowPopup) {
      show_pending();
      return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0 && bar_.menu) {
      const UINT command = LOWORD(wparam);
      if (command >= 1 && command <= bar_.commands.size()) {
        const auto entry = bar_.commands[command - 1];
        window_.menu_controller->activate(*entry);
        return 0;
      }
    }
    return std::nullopt;
  }

  bool has_bar() const noexcept { return static_cast<bool>(bar_.menu); }

 private:
  void show_pending() {
    const auto menu = std::exchange(pending_, nullptr);
    HWND hwnd = window_.hwnd;
    if (!menu || hwnd == nullptr) return;
    DrawnMenu drawn;
    drawn.menu.reset(::CreatePopupMenu());
    fill(drawn.menu.get(), *menu, drawn, window_dpi(hwnd));
    // The menu closes when the user clicks elsewhere only if the window is
    // in the foreground.
    ::SetForegroundWindow(hwnd);
    const UINT command = static_cast<UINT>(::TrackPopupMenuEx(
        drawn.menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
        pending_point_.x, pending_point_.y, hwnd, nullptr));
    if (command >= 1 && command <= drawn.commands.size()) {
      window_.menu_controller->activate(*drawn.commands[command - 1]);
    }
  }

  void redraw_bar() {
    HWND hwnd = window_.hwnd;
    if (hwnd == nullptr) return;
    DrawnMenu drawn;
    if (window_menu_) {
      drawn.menu.reset(::CreateMenu());
      fill(drawn.menu.get(), *window_menu_, drawn, window_dpi(hwnd));
    }
    // The window keeps its outer size: the client area (and so the web
    // view) gives up the bar's height.
    ::SetMenu(hwnd, drawn.menu.get());
    bar_ = std::move(drawn);
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }

  ShellWindow& window_;
  std::shared_ptr<MenuEntry> window_menu_;
  DrawnMenu bar_;
  std::shared_ptr<MenuEntry> pending_;
  POINT pending_point_{};
};

}  // namespace

std::shared_ptr<MenuPresenter> make_menu_presenter(ShellWindow& window) {
  return std::make_shared<Win32MenuPresenter>(window);
}

void track_menu(MenuController& controller, const MenuEntry& menu, HWND owner, POINT at) {
  DrawnMenu drawn;
  drawn.menu.reset(::CreatePopupMenu());
  fill(drawn.menu.get(), menu, drawn, window_dpi(owner));
  // The menu closes when the user clicks elsewhere only if its owner is in
  // the foreground.
  ::SetForegroundWindow(owner);
  const UINT command = static_cast<UINT>(::TrackPopupMenuEx(
      drawn.menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_BOTTOMALIGN, at.x, at.y,
      owner, nullptr));
  if (command >= 1 && command <= drawn.commands.size()) controller.activate(*drawn.commands[command - 1]);
}

std::optional<LRESULT> handle_menu_message(ShellWindow& window, UINT message, WPARAM wparam) {
  if (!window.menus) return std::nullopt;
  return static_cast<Win32MenuPresenter&>(*window.menus).handle(message, wparam);
}

int menu_bar_height(const ShellWindow& window) {
  if (!window.menus || window.hwnd == nullptr) return 0;
  if (!static_cast<const Win32MenuPresenter&>(*window.menus).has_bar()) return 0;
  return system_metric(SM_CYMENU, window_dpi(window.hwnd));
}

}  // namespace tessaly::shell::win32
