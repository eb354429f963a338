// Files and folders dragged from another program over the web view. WebKit
// would hand them to the page as a browser does, and a drop outside a drop
// zone would navigate to the file; instead the shell takes the drag (XDND,
// through GTK's drag signals, which it answers before WebKit's own handlers)
// and sends the page drag events: enter and over with the position, drop
// with the absolute paths and the position, leave. Positions are physical
// pixels relative to the window's client area. Drags that start in the page
// itself, and drags that carry no URI list, stay WebKit's.
#if defined(_WIN32)
#error "drop_gtk.cpp is for GTK desktops only"
#endif

#include "shell/bridge/drag_events.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/shell_window_gtk.hpp"

namespace tessaly::shell::gtk {
namespace {

constexpr const char* kUriList = "text/uri-list";

bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // from our own view
  const GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

Position physical_position(const ShellWindow& window, gint x, gint y) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.view));
  const Bounds area = window.web_view_area();
  return {area.position.x + x * scale, area.position.y + y * scale};
}

void emit(const ShellWindow& window, const DragEvent& event) {
  window.emit_event(event.name(), event.payload());
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  if (!is_file_drag(context)) return FALSE;
  const DragPhase phase = window.drag_inside ? DragPhase::over : DragPhase::enter;
  window.drag_inside = true;
  emit(window, {.phase = phase, .position = physical_position(window, x, y), .paths = {}});
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean leave_later(gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  // A drop follows the leave GTK sends before it: then it is no leave.
  if (window.drag_inside && !window.dropping && window.view != nullptr) {
    window.drag_inside = false;
    emit(window, {.phase = DragPhase::leave, .position = {}, .paths = {}});
  }
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  if (!window.drag_inside) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // The entry lives until the shell ends.
  g_idle_add(leave_later, &window);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                 gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  if (!is_file_drag(context)) return FALSE;
  window.dropping = true;
  window.drop_position = physical_position(window, x, y);
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
             guint, guint time, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  if (!window.dropping) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  window.dropping = false;
  window.drag_inside = false;
  DragEvent drop{.phase = DragPhase::drop, .position = window.drop_position, .paths = {}};
  const StrvPtr uris(gtk_selection_data_get_uris(selection));
  for (gchar** uri = uris.get(); uri != nullptr && *uri != nullptr; ++uri) {
    // Only local files have a path; other URIs (http:, ...) are left out.
    const GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) drop.paths.emplace_back(path.get());
  }
  const bool any = !drop.paths.empty();
  emit(window, drop);
  gtk_drag_finish(context, any ? TRUE : FALSE, FALSE, time);
}

}  // namespace

void add_drop_handlers(ShellWindow& window) {
  GtkWidget* view = GTK_WIDGET(window.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &window);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &window);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &window);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &window);
}

}  // namespace tessaly::shell::gtk
