// What a page may ask about its GTK window, read from the X server at the
// moment of the call: positions and sizes by a round trip (XGetGeometry,
// XTranslateCoordinates and the frame's geometry through GDK), the cursor by
// querying the pointer, the work area from _NET_WORKAREA. The window's state
// (maximized, minimized, fullscreen, above) is GDK's record of _NET_WM_STATE,
// which it updates from the window's own property notifications as the
// window manager changes it; focus comes from the window's focus events. So
// right after a control (maximize, ...) the answer is what X reports then,
// before the window manager has acted; the page waits for the window's
// resize event, which is sent once GDK has seen the change, and asks then.
#if defined(_WIN32)
#error "window_queries_gtk.cpp is for GTK desktops only"
#endif

#include <cstring>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/shell_window_gtk.hpp"

namespace tessaly::shell::gtk {
namespace {

int physical(int logical, int scale) { return logical * scale; }

Bounds scaled(const GdkRectangle& rect, int scale) {
  return Bounds{{physical(rect.x, scale), physical(rect.y, scale)},
                {physical(rect.width, scale), physical(rect.height, scale)}};
}

MonitorInfo monitor_info(GdkMonitor* monitor) {
  GdkRectangle geometry{};
  GdkRectangle work_area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return MonitorInfo{.name = model != nullptr ? model : "",
                     .bounds = scaled(geometry, scale),
                     .work_area = scaled(work_area, scale),
                     .scale_factor = static_cast<double>(scale)};
}

bool contains_dark(const char* name) {
  if (name == nullptr) return false;
  const GCharPtr lower(g_ascii_strdown(name, -1));
  return std::strstr(lower.get(), "-dark") != nullptr || std::strstr(lower.get(), ":dark") != nullptr;
}

void on_inspector_closed(WebKitWebInspector*, gpointer data) {
  static_cast<ShellWindow*>(data)->devtools_open = false;
}

}  // namespace

std::string ShellWindow::title() const {
  const char* text = window != nullptr ? gtk_window_get_title(window) : nullptr;
  return text != nullptr ? text : "";
}

double ShellWindow::scale_factor() const {
  return window != nullptr ? gtk_widget_get_scale_factor(GTK_WIDGET(window)) : 1;
}

WindowState ShellWindow::state() const {
  if (window == nullptr) return {};
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  const GdkWindowState bits = surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState{};
  const bool resizable = gtk_window_get_resizable(window) != FALSE;
  return WindowState{
      .fullscreen = (bits & GDK_WINDOW_STATE_FULLSCREEN) != 0,
      .minimized = (bits & GDK_WINDOW_STATE_ICONIFIED) != 0,
      .maximized = (bits & GDK_WINDOW_STATE_MAXIMIZED) != 0,
      .focused = gtk_window_is_active(window) != FALSE,
      .decorated = gtk_window_get_decorated(window) != FALSE,
      .resizable = resizable,
      // GTK has no switch of its own for these two: what the window was
      // created with, and a window that cannot be resized cannot be maximized.
      .maximizable = resizable && config->maximizable,
      .minimizable = config->minimizable,
      .closable = gtk_window_get_deletable(window) != FALSE,
      .visible = gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE,
      .enabled = gtk_widget_get_sensitive(GTK_WIDGET(window)) != FALSE,
      .always_on_top = (bits & GDK_WINDOW_STATE_ABOVE) != 0,
  };
}

Bounds ShellWindow::inner_bounds() const {
  GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (surface == nullptr) return {};
  GdkRectangle rect{};
  gdk_window_get_origin(surface, &rect.x, &rect.y);
  gdk_window_get_geometry(surface, nullptr, nullptr, &rect.width, &rect.height);
  return scaled(rect, gdk_window_get_scale_factor(surface));
}

Bounds ShellWindow::outer_bounds() const {
  GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (surface == nullptr) return {};
  GdkRectangle rect{};
  gdk_window_get_frame_extents(surface, &rect);
  return scaled(rect, gdk_window_get_scale_factor(surface));
}

Theme ShellWindow::theme() const {
  // GTK_THEME ("Adwaita:dark") overrides the settings; otherwise the
  // desktop's preference as GTK's settings carry it.
  if (contains_dark(g_getenv("GTK_THEME"))) return Theme::dark;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return Theme::light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  const GCharPtr theme_name(name);
  return prefer_dark != FALSE || contains_dark(theme_name.get()) ? Theme::dark : Theme::light;
}

std::vector<MonitorInfo> ShellWindow::monitors() const {
  std::vector<MonitorInfo> list;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return list;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) list.push_back(monitor_info(monitor));
  }
  return list;
}

std::optional<MonitorInfo> ShellWindow::current_monitor() const {
  GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (surface == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
  if (monitor == nullptr) return std::nullopt;
  return monitor_info(monitor);
}

std::optional<MonitorInfo> ShellWindow::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr) return std::nullopt;
  return monitor_info(monitor);
}

Position ShellWindow::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return {};
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int scale = static_cast<int>(scale_factor());
  return {physical(x, scale), physical(y, scale)};
}

Bounds ShellWindow::web_view_area() const {
  if (view == nullptr) return {};
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
  return scaled(allocation, gtk_widget_get_scale_factor(GTK_WIDGET(view)));
}

void ShellWindow::toggle_devtools() {
  // A production build has no developer tools (web_view_gtk.cpp); a
  // development build has the developer extras on from the start.
  if (view == nullptr || navigation.production) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (devtools_open) {
    webkit_web_inspector_close(inspector);
    devtools_open = false;
    return;
  }
  g_signal_handlers_disconnect_by_func(inspector, reinterpret_cast<gpointer>(on_inspector_closed), this);
  g_signal_connect(inspector, "closed", G_CALLBACK(on_inspector_closed), this);
  webkit_web_inspector_show(inspector);
  devtools_open = true;
}

}  // namespace tessaly::shell::gtk
