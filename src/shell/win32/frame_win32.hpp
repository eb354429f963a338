#pragma once
// The frame of a frameless window (frame_win32.cpp): its resize border,
// which edge a point is on, its minimum and maximum size, its shadow.

#include <windows.h>

#include "shell/win32/shell_window_win32.hpp"

namespace tessaly::shell::win32 {

// The message a window posts itself to close once the call that asked for
// it has been answered (ShellWindow::close()).
inline constexpr UINT kCloseLater = WM_APP + 1;

// WM_NCHITTEST: which edge of the window a point (screen coordinates) is
// on; HTCLIENT inside, or when the window cannot be resized from its edges.
LRESULT hit_test(const ShellWindow& window, POINT point);

// WM_NCCALCSIZE (wparam TRUE): the client area is the whole window but the
// menu bar, and a maximized window's frame hanging over the monitor's edges.
void fit_client_area(const ShellWindow& window, NCCALCSIZE_PARAMS& params);

// WM_GETMINMAXINFO: the configured minimum and maximum size at the window's DPI.
void limit_track_size(const ShellWindow& window, MINMAXINFO& limits);

// The shadow DWM draws around a window with a frame, kept for a frameless
// one by a one-pixel frame extended into the client area.
void add_shadow(HWND window);

}  // namespace tessaly::shell::win32
