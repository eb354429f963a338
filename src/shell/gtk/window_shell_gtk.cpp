// The window shell on Linux: GTK 3 windows holding a WebKitGTK web view. This
// file holds the shell's life cycle, the windows with their settings and
// their controls; the web view is in web_view_gtk.cpp, the frame (edges,
// dragging) in frame_gtk.cpp. What a call may do is shared code.
#if defined(_WIN32)
#error "window_shell_gtk.cpp is for GTK desktops only"
#endif

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/content/embedded_ui.hpp"
#include "shell/backend/shell_base.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/helper_preload_gtk.hpp"
#include "shell/gtk/link_opener_gtk.hpp"
#include "shell/gtk/extension/sealed_store_gtk.hpp"
#include "shell/gtk/pixbuf_gtk.hpp"
#include "shell/gtk/shell_window_gtk.hpp"
#include "shell/gtk/ui_scheme_gtk.hpp"

namespace tessaly::shell::gtk {

class GtkWindowShell final : public ShellBase {
 public:
  std::expected<void, std::string> build(ApplicationContext context) override;

  int run() override;

  void post_to_ui_thread(std::function<void()> task) override;

  // Reports are captured into the memory file that takes them to the web
  // process.
  platform::CaptureStoreMaker report_store() const override { return &make_sealed_text_store; }

  void window_destroyed(ShellWindow& window);

 private:
  void create_windows();
  void create_window(const WindowConfig& config);

  GioLinkOpener desktop_opener_;
  std::list<ShellWindow> windows_;  // a list: entries never move
  int open_windows_ = 0;
};

namespace {

gboolean close_later(gpointer window) {
  gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->shell->window_destroyed(*window);
}

void apply_window_settings(GtkWindow* window, const WindowConfig& config,
                           const std::optional<WindowIcon>& icon, bool shadow) {
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_role(window, config.label.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry limits{};
  // With a shadow the minimum is the content's own size request (see
  // create_window): a window minimum would count the shadow margin.
  auto hints = shadow ? GdkWindowHints{} : GDK_HINT_MIN_SIZE;
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  if (config.max_width || config.max_height) {
    hints = static_cast<GdkWindowHints>(hints | GDK_HINT_MAX_SIZE);
    limits.max_width = config.max_width.value_or(G_MAXINT);
    limits.max_height = config.max_height.value_or(G_MAXINT);
  }
  gtk_window_set_geometry_hints(window, nullptr, &limits, hints);
  if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
  if (shadow) add_client_shadow(window, config);
  gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
  gtk_window_set_deletable(window, config.closable ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, config.focusable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window, config.focus ? TRUE : FALSE);
  gtk_window_set_keep_above(window, config.always_on_top ? TRUE : FALSE);
  gtk_window_set_keep_below(window, config.always_on_bottom ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar ? TRUE : FALSE);
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);

  if (config.transparent && !shadow) {
    // A visual with alpha lets what the page leaves unpainted show through.
    // (A window with a shadow gets one from GTK, and paints its background
    // transparent itself so that the shadow is drawn.)
    GdkScreen* screen = gtk_window_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window), rgba);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }

  if (icon) {
    if (const auto pixbuf = pixbuf_from_rgba(*icon)) {
      gtk_window_set_icon(window, pixbuf->get());
    } else {
      g_warning("the window keeps the desktop's icon: %s", pixbuf.error().c_str());
    }
  }
}

}  // namespace

// --- window controls ----------------------------------------------------------

bool ShellWindow::is_maximized() const {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface != nullptr &&
         (gdk_window_get_state(surface) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

void ShellWindow::minimize() { gtk_window_iconify(window); }

void ShellWindow::maximize() { gtk_window_maximize(window); }

void ShellWindow::unmaximize() { gtk_window_unmaximize(window); }

void ShellWindow::close() {
  // Ahead of everything else the loop has to do: a page that keeps calling
  // must not keep its window open. The source holds a reference to the
  // window until it is gone.
  g_idle_add_full(G_PRIORITY_HIGH, close_later, g_object_ref(window), unref_object);
}

void ShellWindow::set_focus() { gtk_window_present_with_time(window, GDK_CURRENT_TIME); }

// --- the shell ------------------------------------------------------------

std::expected<void, std::string> GtkWindowShell::build(ApplicationContext context) {
  // The toolkit reads no program argument of ours: it gets none.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    std::string reason = "cannot open display";
    if (display != nullptr && *display != '\0') reason.append(": ").append(display);
    return std::unexpected(std::move(reason));
  }
  g_set_prgname(context.identity.package_name.c_str());
  g_set_application_name(context.identity.product_name.c_str());
  context_ = std::move(context);
  // The UI source: the development server, or in a production build the
  // app's own scheme, the only origin then trusted with the bridge.
  bridge_.emplace(context_->access_policy, ui_base_url(context_->ui_source, kCarriedUiUrlGtk), commands_);
  // Also a development build's: its waiting page comes from there.
  register_ui_scheme(*context_);
  use_page_extension();
  return {};
}

int GtkWindowShell::run() {
  // The windows are created once the loop runs, as its first work.
  g_idle_add(
      [](gpointer self) {
        static_cast<GtkWindowShell*>(self)->create_windows();
        return G_SOURCE_REMOVE;
      },
      this);
  gtk_main();
  return 0;
}

void GtkWindowShell::post_to_ui_thread(std::function<void()> task) {
  // The default context belongs to the loop gtk_main runs; a source added
  // from another thread wakes it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkWindowShell::create_windows() {
  // The first web view starts WebKit's network process, its first page load
  // the web process: both are started here, and load their libraries the
  // sooner for it.
  const HelperPreload preload(TESSALY_LOOKED_UP_FIRST);
  for (const WindowConfig& config : context_->windows) {
    if (config.create_at_start) create_window(config);
  }
  if (open_windows_ == 0) gtk_main_quit();
}

void GtkWindowShell::window_destroyed(ShellWindow& window) {
  // The entry stays: signal handlers of the dying view may still point at it.
  events_.remove_window(window.config->label);
  window.window = nullptr;
  window.view = nullptr;
  if (--open_windows_ == 0) gtk_main_quit();
}

void GtkWindowShell::create_window(const WindowConfig& config) {
  ShellWindow& entry = windows_.emplace_back();
  ++open_windows_;
  entry.shell = this;
  entry.config = &config;
  entry.bridge = &*bridge_;
  entry.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  const bool shadow = wants_client_shadow(entry.window, config);
  apply_window_settings(entry.window, config, context_->default_window_icon, shadow);

  entry.view = create_web_view(entry, *context_, intercept_link_clicks());
  add_frame_handlers(entry);
  g_signal_connect(entry.window, "destroy", G_CALLBACK(on_destroy), &entry);

  if (shadow) gtk_widget_set_size_request(GTK_WIDGET(entry.view), config.min_width, config.min_height);
  MenuLayout layout = make_menu_layout(entry);
  wire(entry, desktop_opener_, [&entry](const std::string& message) { send_page_message(entry, message); },
       std::move(layout.presenter), make_tray_presenter(entry));
  add_window_event_handlers(entry);
  if (config.drag_drop) add_drop_handlers(entry);
  gtk_container_add(GTK_CONTAINER(entry.window), layout.box);
  const Url ui = ui_base_url(context_->ui_source, kCarriedUiUrlGtk);
  webkit_web_view_load_uri(entry.view, ui.resolve(config.page).c_str());
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(entry.window));
    hide_view_until_first_page(entry);
    if (config.focus) gtk_window_present(entry.window);
  }
}

}  // namespace tessaly::shell::gtk

namespace tessaly::shell {

std::unique_ptr<WindowShell> create_window_shell() {
  return std::make_unique<gtk::GtkWindowShell>();
}

}  // namespace tessaly::shell
