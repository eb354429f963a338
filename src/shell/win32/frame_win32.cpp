// The frame of a frameless Win32 window and its controls: the invisible
// sizing border outside the client area, hit testing of the edges, the
// minimum and maximum size, the DWM frame (shadow and see-through), what the
// window paints, dragging the window by the page, and minimize, maximize,
// restore, close and focus.
#if !defined(_WIN32)
#error "frame_win32.cpp is for Windows only"
#endif

#include "shell/win32/frame_win32.hpp"

#include <climits>
#include <string>

#include "shell/backend/resize_edge.hpp"
#include "shell/win32/system_functions_win32.hpp"

namespace tessaly::shell::win32 {

// The width Windows gives a framed window's sizing border, so that DWM draws
// ours as it draws theirs (invisible, the shadow beyond it), and the width
// by which a maximized window hangs over its monitor's edges.
int sizing_border_at(int dpi) { return resize_frame(dpi); }

int sizing_border(const ShellWindow& window) {
  if (!window.config->resizable || window.is_maximized()) return 0;
  return sizing_border_at(window_dpi(window.hwnd));
}

SIZE frame_extent(const WindowConfig& config, int dpi) {
  const int border = config.resizable ? sizing_border_at(dpi) : 0;
  return SIZE{2 * border, border};
}

std::optional<LRESULT> hit_test(const ShellWindow& window, POINT point) {
  RECT client{};
  ::GetClientRect(window.hwnd, &client);
  ::MapWindowPoints(window.hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
  const bool in_client = ::PtInRect(&client, point) != FALSE;
  if (const int border = sizing_border(window); border > 0) {
    // The sides and the bottom are the sizing border, outside the client
    // area. The top edge has none (DWM would draw a framed window's top
    // there); it resizes where the page does not cover it, and from the
    // top corners, which the side borders reach.
    RECT frame{};
    ::GetWindowRect(window.hwnd, &frame);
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
  }
  if (in_client) return HTCLIENT;
  return std::nullopt;
}

void fit_client_area(const ShellWindow& window, NCCALCSIZE_PARAMS& params) {
  RECT& client = params.rgrc[0];
  if (window.is_maximized()) {
    // A maximized window hangs its frame over the monitor's edges; keep the
    // page on the screen.
    const int frame = sizing_border_at(window_dpi(window.hwnd));
    client.left += frame;
    client.top += frame;
    client.right -= frame;
    client.bottom -= frame;
  } else if (const int border = sizing_border(window); border > 0) {
    // No title bar and no top border: the page reaches the window's top.
    client.left += border;
    client.right -= border;
    client.bottom -= border;
  }
  // A menu bar, when there is one, takes the top of the window.
  client.top += menu_bar_height(window);
  if (client.right < client.left) client.right = client.left;
  if (client.bottom < client.top) client.bottom = client.top;
}

void limit_track_size(const ShellWindow& window, MINMAXINFO& limits) {
  const int dpi = window_dpi(window.hwnd);
  const WindowConfig& config = *window.config;
  const SIZE frame = frame_extent(config, dpi);
  const int bar = menu_bar_height(window);
  limits.ptMinTrackSize = {scaled(config.min_width, dpi) + frame.cx,
                           scaled(config.min_height, dpi) + frame.cy + bar};
  // No maximum unless one is configured: not even the screen's size.
  limits.ptMaxTrackSize = {config.max_width ? scaled(*config.max_width, dpi) + frame.cx : INT_MAX / 4,
                           config.max_height ? scaled(*config.max_height, dpi) + frame.cy + bar : INT_MAX / 4};
}

void compose_frame(const ShellWindow& window) {
  // See-through by DWM's frame extended over the whole client area (the
  // "sheet of glass"), with the window painting black where the page paints
  // nothing: DWM composes the frame's area from the window's pixels with
  // their alpha, and GDI's black has alpha 0. The other way, a window
  // without a redirection surface (WS_EX_NOREDIRECTIONBITMAP), shows only
  // what is composed into it through DirectComposition and nothing drawn
  // with GDI: not the menu bar, which Windows draws into that surface, and
  // what it showed of the web view would rest on how the runtime composes
  // its child window. The frame keeps everything drawn the ordinary way, and
  // is the frame DWM draws the shadow for.
  if (window.config->transparent) {
    extend_frame_into_client_area(window.hwnd, kWholeClientArea);
  } else if (window.config->shadow) {
    // The shadow alone: a one-pixel frame.
    extend_frame_into_client_area(window.hwnd, 1);
  }
}

bool paint_background(const ShellWindow& window) {
  if (!window.config->transparent) return false;
  PAINTSTRUCT paint{};
  if (HDC dc = ::BeginPaint(window.hwnd, &paint)) {
    ::FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::EndPaint(window.hwnd, &paint);
  }
  return true;
}

// --- the web view's place and the window controls -----------------------------

RECT ShellWindow::web_view_bounds() const {
  // The whole client area: the sizing border is outside it.
  RECT bounds{};
  ::GetClientRect(hwnd, &bounds);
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
