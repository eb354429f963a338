// The frame of a frameless Win32 window and its controls: the resize border
// left free around the web view, hit testing of the edges, the minimum and
// maximum size, the DWM shadow, dragging the window by the page, and
// minimize, maximize, restore, close and focus.
#if !defined(_WIN32)
#error "frame_win32.cpp is for Windows only"
#endif

#include "shell/win32/frame_win32.hpp"

#include <algorithm>
#include <climits>
#include <string>

#include "shell/backend/resize_edge.hpp"
#include "shell/win32/system_functions_win32.hpp"

namespace tessaly::shell::win32 {

LRESULT hit_test(const ShellWindow& window, POINT point) {
  if (!window.config->resizable || window.is_maximized()) return HTCLIENT;
  RECT frame{};
  ::GetWindowRect(window.hwnd, &frame);
  const int border = scaled(kResizeBorder, window_dpi(window.hwnd));
  switch (resize_edge(point.x - frame.left, point.y - frame.top, frame.right - frame.left,
                      frame.bottom - frame.top, border)) {
    case ResizeEdge::north_west: return HTTOPLEFT;
    case ResizeEdge::north_east: return HTTOPRIGHT;
    case ResizeEdge::south_west: return HTBOTTOMLEFT;
    case ResizeEdge::south_east: return HTBOTTOMRIGHT;
    case ResizeEdge::north: return HTTOP;
    case ResizeEdge::south: return HTBOTTOM;
    case ResizeEdge::west: return HTLEFT;
    case ResizeEdge::east: return HTRIGHT;
    case ResizeEdge::none: break;
  }
  return HTCLIENT;
}

void fit_client_area(const ShellWindow& window, NCCALCSIZE_PARAMS& params) {
  // The client area is the whole window: no title bar, no border.
  // A maximized window hangs its frame over the monitor's edges;
  // keep the page on the screen.
  // A menu bar, when there is one, takes the top of the window.
  params.rgrc[0].top += menu_bar_height(window);
  if (window.is_maximized()) {
    const int frame = resize_frame(window_dpi(window.hwnd));
    params.rgrc[0].left += frame;
    params.rgrc[0].top += frame;
    params.rgrc[0].right -= frame;
    params.rgrc[0].bottom -= frame;
  }
}

void limit_track_size(const ShellWindow& window, MINMAXINFO& limits) {
  const int dpi = window_dpi(window.hwnd);
  const WindowConfig& config = *window.config;
  limits.ptMinTrackSize = {scaled(config.min_width, dpi), scaled(config.min_height, dpi)};
  // No maximum unless one is configured: not even the screen's size.
  limits.ptMaxTrackSize = {config.max_width ? scaled(*config.max_width, dpi) : INT_MAX / 4,
                           config.max_height ? scaled(*config.max_height, dpi) : INT_MAX / 4};
}

void add_shadow(HWND window) { extend_frame_into_client_area(window, 1); }

// --- the web view's place and the window controls -----------------------------

RECT ShellWindow::web_view_bounds() const {
  RECT bounds{};
  ::GetClientRect(hwnd, &bounds);
  // The web view's own window takes every mouse event over it; the border
  // left free is where the window's edges answer as resize handles.
  if (config->resizable && !is_maximized()) {
    const int border = scaled(kResizeBorder, window_dpi(hwnd));
    bounds.left += border;
    bounds.top += border;
    bounds.right = std::max(bounds.left, bounds.right - border);
    bounds.bottom = std::max(bounds.top, bounds.bottom - border);
  }
  return bounds;
}

std::expected<void, std::string> ShellWindow::start_dragging() {
  const int primary = ::GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  if ((::GetAsyncKeyState(primary) & 0x8000) == 0) {
    return std::unexpected(std::string("no mouse button is held down on the window"));
  }
  // Windows' own move loop takes over from the press, as for a title bar.
  // Posted: the call is answered before the loop starts.
  ::ReleaseCapture();
  POINT cursor{};
  ::GetCursorPos(&cursor);
  ::PostMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
  return {};
}

void ShellWindow::minimize() { ::ShowWindow(hwnd, SW_MINIMIZE); }

void ShellWindow::maximize() { ::ShowWindow(hwnd, SW_MAXIMIZE); }

void ShellWindow::unmaximize() {
  if (is_maximized()) ::ShowWindow(hwnd, SW_RESTORE);
}

void ShellWindow::close() { ::PostMessageW(hwnd, kCloseLater, 0, 0); }

void ShellWindow::set_focus() {
  if (::IsIconic(hwnd)) ::ShowWindow(hwnd, SW_RESTORE);
  ::SetForegroundWindow(hwnd);
  ::SetFocus(hwnd);
}

bool ShellWindow::is_maximized() const { return hwnd != nullptr && ::IsZoomed(hwnd) != FALSE; }

}  // namespace tessaly::shell::win32
