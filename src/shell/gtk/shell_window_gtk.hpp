#pragma once
// One open window of the GTK backend and its web view, shared by the
// backend's files: window_shell_gtk.cpp (the shell, the window and its
// settings), web_view_gtk.cpp (the web view, page messages and navigation
// policy) and frame_gtk.cpp (resize edges, cursors and dragging).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "../page_bridge.hpp"
#include "../window_services.hpp"

namespace tessaly::shell::gtk {

class GtkWindowShell;

// Lives from creation until the shell ends; the GTK objects go away earlier,
// when GTK destroys the window.
struct ShellWindow final : NativeWindow {
  GtkWindowShell* shell = nullptr;
  const WindowConfig* config = nullptr;
  const PageBridge* bridge = nullptr;
  GtkWindow* window = nullptr;    // owned by GTK as a toplevel
  WebKitWebView* view = nullptr;  // owned by the window
  ServiceTable services;
  bool edge_cursor = false;
  // The last mouse button pressed on the web view, for start_dragging.
  guint press_button = 0;
  gdouble press_x_root = 0;
  gdouble press_y_root = 0;
  guint32 press_time = 0;

  std::expected<void, std::string> start_dragging() override;  // frame_gtk.cpp
  void minimize() override;
  void maximize() override;
  void unmaximize() override;
  void close() override;
  void set_focus() override;
  bool is_maximized() const override;
};

// web_view_gtk.cpp: the window's web view, with the page scripts for pages of
// the UI source, page messages going to window.bridge and the navigation
// policy. Not yet loaded; owned by the caller until it is put in a container.
WebKitWebView* create_web_view(ShellWindow& window, const ApplicationContext& context,
                               bool intercept_link_clicks);

// shadow_gtk.cpp: whether `window` gets the drop shadow its settings ask for
// (only where the desktop shows one), and giving it that shadow: GTK then
// draws the window's frame as a shadow margin outside the content, so sizes
// set on the window are the content's, and the minimum size must be set on
// the content (a minimum set on the window would include the margin).
bool wants_client_shadow(GtkWindow* window, const WindowConfig& config);
void add_client_shadow(GtkWindow* window, const WindowConfig& config);

// frame_gtk.cpp: resizing from the edges of an undecorated window, its
// cursors, and the record of presses that start_dragging needs.
void add_frame_handlers(ShellWindow& window);

}  // namespace tessaly::shell::gtk
