#pragma once
// The window class of the shell's windows and its window procedure
// (window_procedure_win32.cpp).

#include <windows.h>

#include "shell/win32/shell_window_win32.hpp"

namespace tessaly::shell::win32 {

inline constexpr wchar_t kWindowClass[] = L"TessalyMainWindow";

// Registers kWindowClass, whose procedure hands each message to the window's
// frame, menus, wait for its web UI and events. True when it is registered
// (already or now).
bool register_window_class();

// window_shell_win32.cpp: tells the window's shell that its native window
// has been destroyed.
void window_destroyed(ShellWindow& window);

}  // namespace tessaly::shell::win32
