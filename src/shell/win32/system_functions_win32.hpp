#pragma once
// Every function of a system DLL that the backend looks up at run time, in
// one place: newer than the oldest Windows we run on (user32's DPI
// functions, shcore's) or in a DLL we do not link (dwmapi). Each falls back
// to what every Windows has when the function is missing.

#include <windows.h>

namespace tessaly::shell::win32 {

// The DPI of 100 %: logical pixels are physical ones there.
inline constexpr int kDefaultDpi = 96;

// `logical` pixels at `dpi`.
inline int scaled(int logical, int dpi) { return ::MulDiv(logical, dpi, kDefaultDpi); }

// Per-monitor v2, else per-monitor, else system-aware: each refusal (Wine
// refuses the first two) moves on to the next, and none is fatal. Before
// anything asks for sizes.
void become_dpi_aware();

// The DPI of a window (GetDpiForWindow) and of a monitor
// (GetDpiForMonitor, its effective DPI); the system's DPI without them
// (96 at 100 %).
int window_dpi(HWND window);
int monitor_dpi(HMONITOR monitor);

// A system metric (SM_...) at `dpi` (GetSystemMetricsForDpi); the system's
// metric, at the system's DPI, without it.
int system_metric(int index, int dpi);

// The width of the frame that a maximized window hangs over its monitor's
// edges at `dpi`.
int resize_frame(int dpi);

// The margin that extends DWM's frame over the whole client area.
inline constexpr int kWholeClientArea = -1;

// Asks DWM to extend the window's frame into its client area by `margin`
// pixels on each side, or over all of it (kWholeClientArea)
// (DwmExtendFrameIntoClientArea); nothing without DWM.
void extend_frame_into_client_area(HWND window, int margin);

}  // namespace tessaly::shell::win32
