// What a page may ask about its Win32 window, each answer read from Windows
// at the moment of the call (GetWindowRect, GetClientRect, IsZoomed,
// IsIconic, GetForegroundWindow, the monitor functions, GetCursorPos, the
// DPI of the window and of its monitor, the desktop's app theme in the
// registry), and the window events the window's messages stand for. A
// maximize is done when ShowWindow returns, and WM_SIZE has been sent by
// then: a query after it answers the new state.
#if !defined(_WIN32)
#error "window_queries_win32.cpp is for Windows only"
#endif

#include <windows.h>

#include "platform/win32_support.hpp"
#include "shell/win32/frame_win32.hpp"
#include "shell/win32/shell_window_win32.hpp"
#include "shell/win32/system_functions_win32.hpp"

namespace tessaly::shell::win32 {
namespace {

Bounds bounds_of(const RECT& rect) {
  return Bounds{{rect.left, rect.top}, {rect.right - rect.left, rect.bottom - rect.top}};
}

MonitorInfo monitor_info(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(monitor, &info)) return {};
  return MonitorInfo{.name = platform::win32::to_utf8(info.szDevice),
                     .bounds = bounds_of(info.rcMonitor),
                     .work_area = bounds_of(info.rcWork),
                     .scale_factor = monitor_dpi(monitor) / double{kDefaultDpi}};
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<MonitorInfo>*>(list)->push_back(monitor_info(monitor));
  return TRUE;
}

// Windows' app theme: AppsUseLightTheme 0 is dark; without the value (older
// Windows) light.
Theme desktop_theme() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER,
                                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0 ? Theme::dark : Theme::light;
}

}  // namespace

std::string ShellWindow::title() const {
  if (hwnd == nullptr) return {};
  const int length = ::GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return platform::win32::to_utf8(text);
}

double ShellWindow::scale_factor() const { return window_dpi(hwnd) / double{kDefaultDpi}; }

WindowState ShellWindow::state() const {
  if (hwnd == nullptr) return {};
  const auto style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
  const auto ex_style = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  const bool maximized = ::IsZoomed(hwnd) != FALSE;
  // The shell has no fullscreen mode of its own: a window that is not
  // maximized and covers its whole monitor counts as fullscreen.
  const auto monitor = current_monitor();
  const bool covers = monitor && outer_bounds() == monitor->bounds;
  const UINT close_state = ::GetMenuState(::GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
  return WindowState{
      .fullscreen = !maximized && covers,
      .minimized = ::IsIconic(hwnd) != FALSE,
      .maximized = maximized,
      .focused = ::GetForegroundWindow() == hwnd,
      // A frameless window: the client area takes the whole window unless
      // decorations are configured.
      .decorated = config->decorations,
      .resizable = (style & WS_THICKFRAME) != 0,
      .maximizable = (style & WS_MAXIMIZEBOX) != 0,
      .minimizable = (style & WS_MINIMIZEBOX) != 0,
      .closable = close_state != static_cast<UINT>(-1) && (close_state & MF_GRAYED) == 0,
      .visible = ::IsWindowVisible(hwnd) != FALSE,
      .enabled = ::IsWindowEnabled(hwnd) != FALSE,
      .always_on_top = (ex_style & WS_EX_TOPMOST) != 0,
  };
}

Bounds ShellWindow::inner_bounds() const {
  RECT client{};
  if (hwnd == nullptr || !::GetClientRect(hwnd, &client)) return {};
  POINT origin{0, 0};
  ::ClientToScreen(hwnd, &origin);
  return Bounds{{origin.x, origin.y}, {client.right - client.left, client.bottom - client.top}};
}

Bounds ShellWindow::outer_bounds() const {
  RECT frame{};
  if (hwnd == nullptr || !::GetWindowRect(hwnd, &frame)) return {};
  // What the window shows: its sizing border is invisible.
  const int border = sizing_border(*this);
  frame.left += border;
  frame.right -= border;
  frame.bottom -= border;
  return bounds_of(frame);
}

Theme ShellWindow::theme() const { return desktop_theme(); }

std::vector<MonitorInfo> ShellWindow::monitors() const {
  std::vector<MonitorInfo> list;
  ::EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

std::optional<MonitorInfo> ShellWindow::current_monitor() const {
  HMONITOR monitor = hwnd != nullptr ? ::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL) : nullptr;
  if (monitor == nullptr) return std::nullopt;
  return monitor_info(monitor);
}

std::optional<MonitorInfo> ShellWindow::primary_monitor() const {
  HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (monitor == nullptr) return std::nullopt;
  return monitor_info(monitor);
}

Position ShellWindow::cursor_position() const {
  POINT cursor{};
  ::GetCursorPos(&cursor);
  return {cursor.x, cursor.y};
}

Bounds ShellWindow::web_view_area() const {
  if (hwnd == nullptr) return {};
  return bounds_of(web_view_bounds());
}

void ShellWindow::toggle_devtools() {
  // WebView2 can open its developer tools but offers no call to close them:
  // the user closes their window. A production build has none.
  if (web_view && !navigation.production) web_view->OpenDevToolsWindow();
}

void window_message_event(ShellWindow& window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window.events == nullptr || window.hwnd == nullptr) return;
  switch (message) {
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) return;
      window.last_bounds = window.inner_bounds();
      window.emit_event(window_event::kResized, extent_json(window.last_bounds.size));
      return;
    case WM_MOVE: {
      const Bounds now = window.inner_bounds();
      if (::IsIconic(window.hwnd) || now.position == window.last_bounds.position) return;
      window.last_bounds = now;
      window.emit_event(window_event::kMoved, position_json(now.position));
      return;
    }
    case WM_ACTIVATE:
      window.emit_event(LOWORD(wparam) != WA_INACTIVE ? window_event::kFocused : window_event::kBlurred,
                        Json(nullptr));
      return;
    case WM_DPICHANGED:
      window.emit_event(window_event::kScaleChanged,
                        Json{{"scaleFactor", HIWORD(wparam) / double{kDefaultDpi}},
                             {"size", extent_json(window.inner_bounds().size)}});
      return;
    case WM_SETTINGCHANGE: {
      const auto* area = reinterpret_cast<const wchar_t*>(lparam);
      if (area == nullptr || std::wstring_view(area) != L"ImmersiveColorSet") return;
      const Theme now = desktop_theme();
      if (now == window.last_theme) return;
      window.last_theme = now;
      window.emit_event(window_event::kThemeChanged, Json(now == Theme::dark ? "dark" : "light"));
      return;
    }
    default:
      return;
  }
}

}  // namespace tessaly::shell::win32
