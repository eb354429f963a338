/*
 * Decides from the environment and one file test, never connecting, and keeps its first answer for
 * the run.
 */
#include "shell/gtk/session_bus_gtk.hpp"

#include <glib.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace tessaly::shell::gtk {

bool session_bus_known() {
  static const bool known = [] {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // An autolaunch: address names no running bus, so it counts as unset.
    if (address != nullptr && *address != '\0' && !g_str_has_prefix(address, "autolaunch:")) return true;
    const GCharPtr bus(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
    return g_file_test(bus.get(), G_FILE_TEST_EXISTS) != FALSE;
  }();
  return known;
}

}  // namespace tessaly::shell::gtk
