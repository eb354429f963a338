#pragma once
// Whether the desktop's session bus is there to be reached. Without a bus
// address GLib starts a bus of its own when asked for one: it runs
// dbus-launch, on the calling thread, for every ask. Whatever would only
// be asked for over the session bus (tray icons, the file manager) asks
// this first instead.

namespace tessaly::shell::gtk {

// Why there is none, for the errors of what needs it.
inline constexpr const char* kNoSessionBus =
    "there is none (no DBUS_SESSION_BUS_ADDRESS, no bus in the user's runtime folder)";

// Looked for as GLib does before it would start one (the variable, then the
// bus in the user's runtime folder), once per run: asking GLib itself would
// run the launcher.
bool session_bus_known();

}  // namespace tessaly::shell::gtk
