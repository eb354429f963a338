// Tray icons on Windows: notification area icons (Shell_NotifyIconW), owned
// by a hidden window of their own that gets their mouse messages and the
// taskbar's restart. What the tray operations do is shared code
// (tray_service.cpp); this file only shows and reports clicks.
//
// What a notification area icon can and cannot carry: the image, the tooltip
// (its first 127 characters) and the visibility are carried; the title is
// not (the notification area shows no text), so it is only kept; the temp
// folder is not needed (the image is handed over in memory). A right click
// shows the menu and sends a click; a left click shows the menu when
// showMenuOnLeftClick says so, else sends a click, as a double click and a
// middle click do.
#if !defined(_WIN32)
#error "tray_win32.cpp is for Windows only"
#endif

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32_support.hpp"
#include "shell/win32/icons_win32.hpp"
#include "shell/win32/shell_window_win32.hpp"

namespace tessaly::shell::win32 {
namespace {

using platform::win32::to_wide;

// The message the icons send their window, with the icon's number in wparam
// and the mouse message in lparam.
constexpr UINT kTrayMessage = WM_APP + 30;
constexpr wchar_t kTrayWindowClass[] = L"TessalyTrayWindow";

using platform::win32::ScopedWindow;

class Win32TrayPresenter final : public TrayPresenter {
 public:
  explicit Win32TrayPresenter(ShellWindow& window) : window_(window) {
    taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  }

  ~Win32TrayPresenter() override {
    for (auto& [number, shown] : shown_) delete_icon(number);
  }


  std::expected<void, std::string> add(TrayIcon& icon) override {
    if (auto made = ensure_window(); !made) return made;
    const UINT number = ++count_;
    Shown& shown = shown_[number];
    shown.icon = &icon;
    if (auto done = apply(number, shown, NIM_ADD); !done) {
      shown_.erase(number);
      return done;
    }
    return {};
  }

  std::expected<void, std::string> update(TrayIcon& icon) override {
    for (auto& [number, shown] : shown_) {
      if (shown.icon == &icon) return apply(number, shown, NIM_MODIFY);
    }
    return std::unexpected(std::string("the tray icon is not shown"));
  }

  void remove(TrayIcon& icon) override {
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
      if (it->second.icon != &icon) continue;
      delete_icon(it->first);
      shown_.erase(it);
      return;
    }
  }

 private:
  struct Shown {
    TrayIcon* icon = nullptr;
    ScopedIcon image;
    std::shared_ptr<const RgbaImage> drawn;  // what `image` shows
  };

  std::expected<void, std::string> ensure_window() {
    if (hwnd_) return {};
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kTrayWindowClass;
    // A second registration fails harmlessly: the class is the same.
    ::RegisterClassExW(&window_class);
    // A top-level window that is never shown: a message-only window would
    // not get the taskbar's broadcast when Explorer restarts.
    hwnd_.reset(::CreateWindowExW(0, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, this));
    if (!hwnd_) return std::unexpected(std::string("the tray's window could not be made"));
    return {};
  }

  NOTIFYICONDATAW data_of(UINT number) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hwnd_.get();
    data.uID = number;
    return data;
  }

  std::expected<void, std::string> apply(UINT number, Shown& shown, DWORD action) {
    const TrayIcon& icon = *shown.icon;
    if (icon.icon != shown.drawn || !shown.image) {
      if (icon.icon) {
        shown.image = make_icon(*icon.icon);
      } else {
        shown.image.reset(::CopyIcon(::LoadIconW(nullptr, MAKEINTRESOURCEW(32512))));  // IDI_APPLICATION
      }
      shown.drawn = icon.icon;
    }
    NOTIFYICONDATAW data = data_of(number);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = shown.image.get();
    const std::wstring tip = to_wide(icon.tooltip.value_or(""));
    std::wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
    data.dwStateMask = NIS_HIDDEN;
    data.dwState = icon.visible ? 0 : NIS_HIDDEN;
    if (!::Shell_NotifyIconW(action, &data)) {
      return std::unexpected(std::string(action == NIM_ADD ? "the tray icon could not be added"
                                                           : "the tray icon could not be changed"));
    }
    return {};
  }

  void delete_icon(UINT number) {
    if (!hwnd_) return;
    NOTIFYICONDATAW data = data_of(number);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
  }

  void clicked(Shown& shown, UINT mouse) {
    TrayIcon& icon = *shown.icon;
    POINT at{};
    ::GetCursorPos(&at);
    const auto send = [&](TrayClickKind kind, TrayButton button) {
      window_.tray_controller->clicked(icon, TrayClick{kind, button, Position{at.x, at.y}});
    };
    const auto show_menu = [&] {
      if (!icon.menu || !window_.menu_controller) return;
      // Held here: an item's activation may drop the icon's reference.
      const std::shared_ptr<MenuEntry> menu = icon.menu;
      track_menu(*window_.menu_controller, *menu, hwnd_.get(), at);
    };
    switch (mouse) {
      case WM_LBUTTONUP:
        if (icon.show_menu_on_left_click && icon.menu) {
          show_menu();
        } else {
          send(TrayClickKind::click, TrayButton::left);
        }
        break;
      case WM_LBUTTONDBLCLK: send(TrayClickKind::double_click, TrayButton::left); break;
      case WM_MBUTTONUP: send(TrayClickKind::click, TrayButton::middle); break;
      case WM_RBUTTONUP:
        send(TrayClickKind::click, TrayButton::right);
        show_menu();
        break;
      default: break;
    }
  }

  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTrayMessage) {
      const auto found = shown_.find(static_cast<UINT>(wparam));
      if (found != shown_.end()) clicked(found->second, LOWORD(lparam));
      return 0;
    }
    if (message == taskbar_created_ && taskbar_created_ != 0) {
      // Explorer has restarted: the icons must be added again.
      for (auto& [number, shown] : shown_) (void)apply(number, shown, NIM_ADD);
      return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32TrayPresenter*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr || message == WM_NCCREATE) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    return self->handle(hwnd, message, wparam, lparam);
  }

  ShellWindow& window_;
  ScopedWindow hwnd_;
  UINT taskbar_created_ = 0;
  UINT count_ = 0;
  std::map<UINT, Shown> shown_;
};

}  // namespace

std::shared_ptr<TrayPresenter> make_tray_presenter(ShellWindow& window) {
  return std::make_shared<Win32TrayPresenter>(window);
}

}  // namespace tessaly::shell::win32
