#pragma once
// The frame of a frameless window (frame_win32.cpp): its invisible sizing
// border, which edge a point is on, its minimum and maximum size, the DWM
// frame that gives it its shadow and lets what lies behind it show through,
// and what it paints itself.

#include <windows.h>

#include <optional>

#include "shell/win32/shell_window_win32.hpp"

namespace tessaly::shell::win32 {

// The message a window posts itself to close once the call that asked for
// it has been answered (ShellWindow::close()).
inline constexpr UINT kCloseLater = WM_APP + 1;

// The sizing border of a window that can be resized from its edges, in
// physical pixels at `dpi`: left, right and below the client area, outside
// what the window shows, as a framed window's border is (Windows' own
// width for it).
int sizing_border_at(int dpi);

// The window's sizing border now: 0 while it is maximized or cannot be
// resized from its edges.
int sizing_border(const ShellWindow& window);

// How much wider and taller than its client area a window of `config` is at
// `dpi` while it is not maximized: the sizing border on the left, the right
// and the bottom.
SIZE frame_extent(const WindowConfig& config, int dpi);

// WM_NCHITTEST: which edge of the window a point (screen coordinates) is
// on; HTCLIENT in the client area; nullopt elsewhere (a menu bar), for
// Windows to answer.
std::optional<LRESULT> hit_test(const ShellWindow& window, POINT point);

// WM_NCCALCSIZE (wparam TRUE): the client area is the whole window but the
// sizing border at the sides and the bottom and the menu bar; a maximized
// window's, all of it but the frame it hangs over the monitor's edges.
void fit_client_area(const ShellWindow& window, NCCALCSIZE_PARAMS& params);

// WM_GETMINMAXINFO: the configured minimum and maximum size of the client
// area at the window's DPI, with the frame around it.
void limit_track_size(const ShellWindow& window, MINMAXINFO& limits);

// DWM's frame, asked for at creation and whenever composition changes: for
// a transparent window over the whole client area, so that what the page
// leaves clear shows what lies behind the window; otherwise, for a window
// with a shadow, one pixel of it, for the shadow alone.
void compose_frame(const ShellWindow& window);

// WM_PAINT: a transparent window paints what the page leaves unpainted
// black, which under DWM's frame is clear. False for a window that paints
// nothing of its own.
bool paint_background(const ShellWindow& window);

}  // namespace tessaly::shell::win32
