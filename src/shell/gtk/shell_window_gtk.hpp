#pragma once
// One open window of the GTK backend and its web view, shared by the
// backend's files: window_shell_gtk.cpp (the shell, the window and its
// settings), web_view_gtk.cpp (the web view, page messages and navigation
// policy) and frame_gtk.cpp (resize edges, cursors and dragging).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/backend/window_base.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace tessaly::shell::gtk {

class GtkWindowShell;

// Lives from creation until the shell ends; the GTK objects go away earlier,
// when GTK destroys the window.
struct ShellWindow final : WindowBase {
  GtkWindowShell* shell = nullptr;
  GtkWindow* window = nullptr;    // owned by GTK as a toplevel
  WebKitWebView* view = nullptr;  // owned by the window
  bool edge_cursor = false;
  // The last mouse button pressed on the web view, for start_dragging.
  guint press_button = 0;
  gdouble press_x_root = 0;
  gdouble press_y_root = 0;
  guint32 press_time = 0;
  // Has the tray menus follow a changed menu entry (tray_gtk.cpp).
  std::function<void()> tray_menus_changed;
  // The view is kept out of sight until its first page has committed, and
  // then takes the focus it had (web_view_gtk.cpp).
  bool view_waits_for_page = false;
  bool view_had_focus = false;

  std::expected<void, std::string> start_dragging() override;  // frame_gtk.cpp
  void minimize() override;
  void maximize() override;
  void unmaximize() override;
  void close() override;
  void set_focus() override;
  bool is_maximized() const override;

  // window_queries_gtk.cpp
  std::string title() const override;
  WindowState state() const override;
  double scale_factor() const override;
  Bounds inner_bounds() const override;
  Bounds outer_bounds() const override;
  Theme theme() const override;
  std::vector<MonitorInfo> monitors() const override;
  std::optional<MonitorInfo> current_monitor() const override;
  std::optional<MonitorInfo> primary_monitor() const override;
  Position cursor_position() const override;
  Bounds web_view_area() const override;
  void toggle_devtools() override;

  bool last_maximized = false;
  bool devtools_open = false;
  // A drag of files from another program over the web view (drop_gtk.cpp).
  bool drag_inside = false;
  bool dropping = false;
  Position drop_position;

  // web_view_gtk.cpp: where the page may go (navigation_rule.hpp), and what
  // a production build keeps from the page's user: no developer tools, no
  // context-menu items that navigate, save or print.
  struct Navigation {
    std::vector<std::string> origins;  // Url::origin() of the UI source
    const AccessPolicy* policy = nullptr;
    bool production = false;  // the UI is carried: a build for users
  } navigation;

  // web_view_gtk.cpp: a development build's wait for its web UI, whose
  // server may not answer yet (waiting_page.hpp).
  struct UiWait {
    bool enabled = false;          // a development build: the UI comes from a server
    std::string ui_origin;         // the UI source's, as page_origin writes it
    std::string own_origin;        // the app's own scheme's
    std::string waiting_url;       // the waiting page's URL
    std::string retry_url;         // the UI page to load again; empty when none
    SourceId retry;                // the pending retry's source, if any
    bool shown = false;            // the committed page is the waiting page
    bool requested = false;        // the host has asked for the waiting page
  } ui_wait;
};

// window_events_gtk.cpp: sends the window's events (resize, move, focus,
// blur, scale and theme changes) to its page.
void add_window_event_handlers(ShellWindow& window);

// drop_gtk.cpp: files dragged from other programs over the web view become
// drag events for the page instead of reaching the web view.
void add_drop_handlers(ShellWindow& window);

// web_view_gtk.cpp: hands one message text to the bridge script of the
// window's page; nothing happens when no page of the UI source is shown.
void send_page_message(const ShellWindow& window, const std::string& message);

// web_view_gtk.cpp: has WebKit load the app's web process extension, which
// carries large answers into the page, from the first folder of its own
// found beside the program or where the package installs it. Without it,
// every answer travels in the script message's reply. Before the first view.
void use_page_extension();

// web_view_gtk.cpp: hides the view of a window just shown until its first
// page has committed or failed. A view shown with its window paints a blank
// frame the window's size as soon as its web process is up, which is when
// the first page's request goes out; copying that frame into fresh memory
// keeps this thread from answering the page's response for several
// milliseconds. The window itself shows meanwhile, with its own background.
void hide_view_until_first_page(ShellWindow& window);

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

// menu_gtk.cpp: the web view put into a vertical box, the place of a menu
// bar above it (`box`, to put into the window), and the presenter that shows
// the window's menus there and as context menus. The page's handles are
// cleared when a new page commits.
struct MenuLayout {
  GtkWidget* box = nullptr;
  std::shared_ptr<MenuPresenter> presenter;
};
MenuLayout make_menu_layout(ShellWindow& window);

// menu_gtk.cpp: `menu` as a GtkMenu (floating) whose items go to
// `controller` when activated.
GtkWidget* build_gtk_menu(MenuController& controller, const MenuEntry& menu);

// tray_gtk.cpp: the presenter of the window's tray icons; it has the trays'
// menus follow changed menu entries (tray_menus_changed).
std::shared_ptr<TrayPresenter> make_tray_presenter(ShellWindow& window);

}  // namespace tessaly::shell::gtk
