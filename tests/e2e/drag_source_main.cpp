// A window of another program for the e2e tests: "Drag source", 200x200 at
// the top-left corner of the screen, whose whole area starts a drag of the
// URIs given as arguments (text/uri-list, copy) when the mouse is pressed on
// it and moved; with --netscape-url first, the one URI that follows as a
// link dragged from a browser's address bar (_NETSCAPE_URL: "URI\nTITLE")
// and nothing else. It prints "ready" once it is on the screen, and how the
// drag ended ("drag-end") on standard output.

#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<char*> uris;
bool netscape_url = false;
constexpr const char* kNetscapeUrl = "_NETSCAPE_URL";

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  if (netscape_url) {
    const std::string text = std::string(uris.empty() ? "" : uris.front()) + "\nA link";
    gtk_selection_data_set(data, gdk_atom_intern_static_string(kNetscapeUrl), 8,
                           reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
    return;
  }
  std::vector<char*> list = uris;
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
  std::puts("drag-end");
  std::fflush(stdout);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]) == "--netscape-url") {
    netscape_url = true;
    first = 2;
  }
  for (int i = first; i < argc; ++i) uris.push_back(argv[i]);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>(netscape_url ? kNetscapeUrl : "text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
