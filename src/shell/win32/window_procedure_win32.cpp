// The window procedure of the shell's windows: each message handed to the
// frame (frame_win32.cpp), the menus (menu_win32.cpp), the wait for the web
// UI (web_view_win32.cpp) or turned into a window event
// (window_queries_win32.cpp); the web view kept in step with the window.
#if !defined(_WIN32)
#error "window_procedure_win32.cpp is for Windows only"
#endif

#include "shell/win32/window_procedure_win32.hpp"

#include "shell/win32/frame_win32.hpp"

namespace tessaly::shell::win32 {
namespace {

ShellWindow* window_of(HWND hwnd) {
  return reinterpret_cast<ShellWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void update_bounds(ShellWindow& window) {
  if (window.controller) window.controller->put_Bounds(window.web_view_bounds());
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* window = static_cast<ShellWindow*>(created->lpCreateParams);
    window->hwnd = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }
  ShellWindow* window = window_of(hwnd);
  if (window == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);

  if (const auto handled = handle_menu_message(*window, message, wparam)) return *handled;
  if (const auto handled = handle_ui_wait_message(*window, message, wparam)) return *handled;
  switch (message) {
    case WM_NCCALCSIZE:
      if (wparam == TRUE) {
        fit_client_area(*window, *reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam));
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (const auto edge = hit_test(*window, POINT{static_cast<short>(LOWORD(lparam)),
                                                     static_cast<short>(HIWORD(lparam))})) {
        return *edge;
      }
      break;
    case WM_GETMINMAXINFO:
      limit_track_size(*window, *reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      window_message_event(*window, message, wparam, lparam);
      return 0;
    }
    case WM_SIZE:
      update_bounds(*window);
      window_message_event(*window, message, wparam, lparam);
      return 0;
    case WM_MOVE:
      if (window->controller) window->controller->NotifyParentWindowPositionChanged();
      window_message_event(*window, message, wparam, lparam);
      return 0;
    case WM_ACTIVATE:
    case WM_SETTINGCHANGE:
      window_message_event(*window, message, wparam, lparam);
      break;
    case WM_SETFOCUS:
      // The keyboard focus the window gets goes on to the page.
      if (window->controller) window->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // no brush under the page: WM_PAINT paints what there is to paint
    case WM_PAINT:
      if (paint_background(*window)) return 0;
      break;
    case WM_DWMCOMPOSITIONCHANGED:
      compose_frame(*window);
      return 0;
    case kCloseLater:
    case WM_CLOSE:
      ::DestroyWindow(hwnd);
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (window->hwnd == hwnd) window->hwnd = nullptr;
      break;
    case WM_DESTROY:
      close_web_view(*window);
      window_destroyed(*window);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

bool register_window_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // No background brush: what the web view leaves unpainted stays clear.
  window_class.lpszClassName = kWindowClass;
  return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace tessaly::shell::win32
