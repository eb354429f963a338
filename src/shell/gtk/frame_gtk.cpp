// The frame of an undecorated GTK window: resizing from its edges, the edge
// cursors, and moving it with the mouse for the page's own title bar.
#if defined(_WIN32)
#error "frame_gtk.cpp is for GTK desktops only"
#endif

#include <optional>

#include "shell/backend/resize_edge.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/shell_window_gtk.hpp"

namespace tessaly::shell::gtk {
namespace {

std::optional<GdkWindowEdge> edge_at(const ShellWindow& window, double x, double y) {
  if (!gtk_window_get_resizable(window.window) || window.is_maximized()) return std::nullopt;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(window.view));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(window.view));
  switch (resize_edge(x, y, width, height, kResizeBorder)) {
    case ResizeEdge::north_west: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::north_east: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::south_west: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::south_east: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::north: return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::south: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::west: return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::east: return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::none: break;
  }
  return std::nullopt;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

// WebKit tells pages of Meta only, while on this desktop the same key is
// Super: a click with it held must look to the page (and to the link
// interception rule) like the Meta-click it is. Runs before the web view
// reads the event.
void super_as_meta(GdkEventButton* event) {
  // On X the event holds the real modifiers (Mod4, ...); which of them is
  // Super depends on the keymap.
  auto state = static_cast<GdkModifierType>(event->state);
  gdk_keymap_add_virtual_modifiers(gdk_keymap_get_for_display(gdk_window_get_display(event->window)),
                                   &state);
  if ((state & GDK_SUPER_MASK) != 0) event->state |= GDK_META_MASK;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  super_as_meta(event);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  window->press_button = event->button;
  window->press_x_root = event->x_root;
  window->press_y_root = event->y_root;
  window->press_time = event->time;
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const auto edge = edge_at(*window, event->x, event->y);
  if (!edge) return FALSE;
  // The press is ours: the page never sees a press on the resize border.
  gtk_window_begin_resize_drag(window->window, *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  super_as_meta(event);
  static_cast<ShellWindow*>(data)->press_button = 0;
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  const auto edge = edge_at(*window, event->x, event->y);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (edge) {
    GObjectPtr<GdkCursor> cursor(
        gdk_cursor_new_from_name(gdk_window_get_display(surface), cursor_name(*edge)));
    gdk_window_set_cursor(surface, cursor.get());
    window->edge_cursor = true;
  } else if (window->edge_cursor) {
    // Hand the cursor back to the page; it sets its own on the next move.
    gdk_window_set_cursor(surface, nullptr);
    window->edge_cursor = false;
  }
  return FALSE;
}

bool primary_buttons_held(const ShellWindow& window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window.view));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
  GdkModifierType mask{};
  gdk_window_get_device_position(surface, gdk_seat_get_pointer(seat), nullptr, nullptr, &mask);
  return (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
}

}  // namespace

std::expected<void, std::string> ShellWindow::start_dragging() {
  // The window manager moves the window only while the press that started
  // the drag still holds; its position and time come from our own record.
  if (press_button == 0 || !primary_buttons_held(*this)) {
    return std::unexpected(std::string("no mouse button is held down on the window"));
  }
  gtk_window_begin_move_drag(window, static_cast<gint>(press_button),
                             static_cast<gint>(press_x_root), static_cast<gint>(press_y_root),
                             press_time);
  return {};
}

void add_frame_handlers(ShellWindow& window) {
  gtk_widget_add_events(GTK_WIDGET(window.view),
                        GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(window.view, "button-press-event", G_CALLBACK(on_button_press), &window);
  g_signal_connect(window.view, "button-release-event", G_CALLBACK(on_button_release), &window);
  g_signal_connect(window.view, "motion-notify-event", G_CALLBACK(on_motion), &window);
}

}  // namespace tessaly::shell::gtk
