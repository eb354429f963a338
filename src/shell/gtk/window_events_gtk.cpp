// The events a GTK window sends its page: resize and move (from the window's
// configure notifications, with the geometry then read from X), focus and
// blur (the window's active state), scale changes and theme changes (GTK's
// settings). A change of the maximized or fullscreen state sends a resize
// too, once GDK has the new state, so that a page asking is_maximized on a
// resize gets the new answer.
#if defined(_WIN32)
#error "window_events_gtk.cpp is for GTK desktops only"
#endif

#include "shell/gtk/shell_window_gtk.hpp"

namespace tessaly::shell::gtk {
namespace {

Json size_payload(const Bounds& bounds) { return extent_json(bounds.size); }

void geometry_changed(ShellWindow& window, bool state_changed) {
  const Bounds now = window.inner_bounds();
  if (now.size != window.last_bounds.size || state_changed) {
    window.emit_event(window_event::kResized, size_payload(now));
  }
  if (now.position != window.last_bounds.position) {
    window.emit_event(window_event::kMoved, position_json(now.position));
  }
  window.last_bounds = now;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  geometry_changed(*static_cast<ShellWindow*>(data), false);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  constexpr auto kWatched = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
  if ((event->changed_mask & kWatched) != 0) geometry_changed(*static_cast<ShellWindow*>(data), true);
  return FALSE;
}

void on_active(GObject*, GParamSpec*, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  if (window.window == nullptr) return;
  const bool active = gtk_window_is_active(window.window) != FALSE;
  window.emit_event(active ? window_event::kFocused : window_event::kBlurred, Json(nullptr));
}

void on_scale(GObject*, GParamSpec*, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  if (window.window == nullptr) return;
  window.emit_event(window_event::kScaleChanged,
                    Json{{"scaleFactor", window.scale_factor()},
                         {"size", size_payload(window.inner_bounds())}});
}

void on_theme_setting(GObject*, GParamSpec*, gpointer data) {
  // The settings outlive the window; its entry lives until the shell ends.
  auto& window = *static_cast<ShellWindow*>(data);
  if (window.window == nullptr) return;
  const Theme now = window.theme();
  if (now == window.last_theme) return;
  window.last_theme = now;
  window.emit_event(window_event::kThemeChanged, Json(now == Theme::dark ? "dark" : "light"));
}

}  // namespace

void add_window_event_handlers(ShellWindow& window) {
  window.last_theme = window.theme();
  g_signal_connect(window.window, "configure-event", G_CALLBACK(on_configure), &window);
  g_signal_connect(window.window, "window-state-event", G_CALLBACK(on_state), &window);
  g_signal_connect(window.window, "notify::is-active", G_CALLBACK(on_active), &window);
  g_signal_connect(window.window, "notify::scale-factor", G_CALLBACK(on_scale), &window);
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(on_theme_setting), &window);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), &window);
  }
}

}  // namespace tessaly::shell::gtk
