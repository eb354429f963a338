// The window shell on Linux: GTK 3 windows holding a WebKitGTK web view.
// Only window creation, the web view transport and desktop calls live here;
// what a call may do is decided by the shared code in page_calls.cpp.
#if defined(_WIN32)
#error "window_shell_gtk.cpp is for GTK desktops only"
#endif

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "../link_opener.hpp"
#include "../page_calls.hpp"
#include "../page_scripts.hpp"
#include "../window_shell.hpp"
#include "gobject_ptr.hpp"

namespace tessaly::shell {
namespace {

using gtk::GCharPtr;
using gtk::GObjectPtr;

// How far in from the border of an undecorated window a press starts a resize.
constexpr int kResizeBorder = 5;

class GtkWindowShell;

// One open window and its web view. Lives from creation until GTK destroys
// the window.
struct ShellWindow {
  GtkWindowShell* shell = nullptr;
  const WindowConfig* config = nullptr;
  GtkWindow* window = nullptr;  // owned by GTK as a toplevel
  WebKitWebView* view = nullptr;  // owned by the window
  ServiceTable services;
  bool edge_cursor = false;
  // The last mouse button pressed on the web view, for start_dragging.
  guint press_button = 0;
  gdouble press_x_root = 0;
  gdouble press_y_root = 0;
  guint32 press_time = 0;
};

class GtkWindowShell final : public WindowShell {
 public:
  void register_link_opener(const LinkOpenerSettings& settings) override { opener_ = settings; }

  void set_command_handler(CommandHandler handler) override { commands_ = std::move(handler); }

  std::expected<void, std::string> build(ApplicationContext context) override;

  int run() override;

  void handle_message(ShellWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
  void window_destroyed(ShellWindow* window);

 private:
  void create_windows();
  void create_window(const WindowConfig& config);
  ServiceTable services_for(ShellWindow& window) const;

  std::optional<LinkOpenerSettings> opener_;
  CommandHandler commands_;
  std::optional<ApplicationContext> context_;
  std::string ui_origin_;
  std::string secret_;
  std::list<ShellWindow> windows_;  // a list: entries never move
  int open_windows_ = 0;
};

// --- window control ------------------------------------------------------

bool is_maximized(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface != nullptr &&
         (gdk_window_get_state(surface) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

gboolean close_later(gpointer window) {
  gtk_window_close(GTK_WINDOW(window));
  g_object_unref(window);
  return G_SOURCE_REMOVE;
}

bool primary_buttons_held(ShellWindow& window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window.view));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
  GdkModifierType mask{};
  gdk_window_get_device_position(surface, gdk_seat_get_pointer(seat), nullptr, nullptr, &mask);
  return (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
}

CommandResult start_dragging(ShellWindow& window) {
  // The window manager moves the window only while the press that started
  // the drag still holds; its position and time come from our own record.
  if (window.press_button == 0 || !primary_buttons_held(window)) {
    return std::unexpected(std::string("no mouse button is held down on the window"));
  }
  gtk_window_begin_move_drag(window.window, static_cast<gint>(window.press_button),
                             static_cast<gint>(window.press_x_root),
                             static_cast<gint>(window.press_y_root), window.press_time);
  return Json(nullptr);
}

ServiceTable GtkWindowShell::services_for(ShellWindow& window) const {
  const auto done = [](auto action) {
    return [action](const CommandCall&) -> CommandResult {
      action();
      return Json(nullptr);
    };
  };
  GtkWindow* gtk_window = window.window;
  const auto toggle = [gtk_window] {
    if (is_maximized(gtk_window)) {
      gtk_window_unmaximize(gtk_window);
    } else {
      gtk_window_maximize(gtk_window);
    }
  };
  ServiceTable services = {
      {"window.start_dragging", [&window](const CommandCall&) { return start_dragging(window); }},
      {"window.minimize", done([gtk_window] { gtk_window_iconify(gtk_window); })},
      {"window.maximize", done([gtk_window] { gtk_window_maximize(gtk_window); })},
      {"window.unmaximize", done([gtk_window] { gtk_window_unmaximize(gtk_window); })},
      {"window.toggle_maximize", done(toggle)},
      {"window.internal_toggle_maximize", done(toggle)},
      // Closing tears the web view down: do it once the answer is on its way.
      {"window.close", done([gtk_window] { g_idle_add(close_later, g_object_ref(gtk_window)); })},
      {"window.set_focus",
       done([gtk_window] { gtk_window_present_with_time(gtk_window, GDK_CURRENT_TIME); })},
  };
  if (opener_) {
    services.emplace("opener.open_url", [](const CommandCall& call) -> CommandResult {
      // The router has read and scope-checked the URL already.
      auto url = read_string_argument(call, call.name, "url");
      if (!url) return std::unexpected(std::move(url.error()));
      if (auto opened = open_with_default_handler(*url); !opened) {
        return std::unexpected(std::move(opened.error()));
      }
      return Json(nullptr);
    });
    services.emplace("opener.reveal_item_in_dir", [](const CommandCall& call) -> CommandResult {
      auto path = read_string_argument(call, call.name, "path");
      if (!path) return std::unexpected(std::move(path.error()));
      if (auto shown = reveal_in_file_manager(*path); !shown) {
        return std::unexpected(std::move(shown.error()));
      }
      return Json(nullptr);
    });
  }
  return services;
}

// --- page calls --------------------------------------------------------

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const noexcept {
    webkit_script_message_reply_unref(reply);
  }
};

void GtkWindowShell::handle_message(ShellWindow& window, JSCValue* value,
                                    WebKitScriptMessageReply* reply) {
  const GCharPtr text(jsc_value_to_string(value));
  auto message = parse_page_message(text ? text.get() : "");
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, message.error().c_str());
    return;
  }

  // The answer goes back into the bridge script's context, as a JSON text.
  std::shared_ptr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                                      gtk::GObjectUnref{});
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 ReplyUnref{});
  auto answered = std::make_shared<bool>(false);
  const Reply answer = [context, held, answered](CommandResult result) {
    if (std::exchange(*answered, true)) return;
    const std::string json = encode_answer(result);
    const GObjectPtr<JSCValue> reply_value(jsc_value_new_string(context.get(), json.c_str()));
    webkit_script_message_reply_return_value(held.get(), reply_value.get());
  };

  const char* page_url = webkit_web_view_get_uri(window.view);
  const CallSource source{
      .window_label = window.config->label,
      .page_url = page_url != nullptr ? page_url : "",
      .from_bridge_script = message->secret == secret_,
      .script_origin = message->origin,
  };
  const PageCallRouter router{
      .policy = &context_->access_policy,
      .ui_origin = ui_origin_,
      .commands = commands_,
      .services = &window.services,
  };
  route_page_call(router, source, message->call, answer);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->shell->handle_message(*window, value, reply);
  return TRUE;
}

// --- web view policy -------------------------------------------------------

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // pages never open windows
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // A file dropped on the view would otherwise replace the UI with the file.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && g_str_has_prefix(uri, "file:")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// --- resizing an undecorated window --------------------------------------------

std::optional<GdkWindowEdge> edge_at(ShellWindow& window, double x, double y) {
  if (!gtk_window_get_resizable(window.window) || is_maximized(window.window)) return std::nullopt;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(window.view));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(window.view));
  const bool left = x < kResizeBorder;
  const bool right = x >= width - kResizeBorder;
  const bool top = y < kResizeBorder;
  const bool bottom = y >= height - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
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

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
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

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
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

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->shell->window_destroyed(window);
}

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
  ui_origin_ = context.ui_source.dev_server.origin();
  secret_ = make_launch_secret();
  context_ = std::move(context);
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

void GtkWindowShell::create_windows() {
  for (const WindowConfig& config : context_->windows) {
    if (config.create_at_start) create_window(config);
  }
  if (open_windows_ == 0) gtk_main_quit();
}

void GtkWindowShell::window_destroyed(ShellWindow* window) {
  // The entry stays: signal handlers of the dying view may still point at it.
  window->window = nullptr;
  if (--open_windows_ == 0) gtk_main_quit();
}

GObjectPtr<WebKitUserContentManager> make_content_manager(const ApplicationContext& context,
                                                          const std::string& secret,
                                                          bool intercept_link_clicks) {
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  const std::string world(kBridgeWorldName);
  const std::string handler(kBridgeHandlerName);
  // In its own world the handler is out of reach of every page script and of
  // every frame where the bridge script does not run.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), handler.c_str(), world.c_str());

  // Patterns can name the host but not the port; the router compares the
  // whole origin on every call.
  const Url& ui = context.ui_source.dev_server;
  const std::string pattern = ui.scheme + "://" + ui.host + "/*";
  const char* const allow[] = {pattern.c_str(), nullptr};
  const std::string api_source = page_api_script();
  const std::string bridge_source = bridge_script(secret, intercept_link_clicks);

  WebKitUserScript* api = webkit_user_script_new(
      api_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager.get(), api);
  webkit_user_script_unref(api);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      bridge_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow, nullptr);
  webkit_user_content_manager_add_script(manager.get(), bridge);
  webkit_user_script_unref(bridge);
  return manager;
}

void apply_window_settings(GtkWindow* window, const WindowConfig& config,
                           const std::optional<WindowIcon>& icon) {
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_role(window, config.label.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry limits{};
  auto hints = GDK_HINT_MIN_SIZE;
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

  if (config.transparent) {
    // A visual with alpha lets what the page leaves unpainted show through.
    GdkScreen* screen = gtk_window_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window), rgba);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }

  if (icon && icon->width > 0 && icon->height > 0) {
    GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf.get());
  }
}

void GtkWindowShell::create_window(const WindowConfig& config) {
  ShellWindow& entry = windows_.emplace_back();
  ++open_windows_;
  entry.shell = this;
  entry.config = &config;
  entry.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  apply_window_settings(entry.window, config, context_->default_window_icon);

  const bool intercept = opener_ && opener_->intercept_link_clicks;
  const GObjectPtr<WebKitUserContentManager> content =
      make_content_manager(*context_, secret_, intercept);
  g_signal_connect(content.get(), "script-message-with-reply-received::tessaly",
                   G_CALLBACK(on_script_message), &entry);

  const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), config.javascript ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  // WebKitGTK binds no zoom keys of its own; nothing to turn off for zoom_hotkeys.

  entry.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), "settings", settings.get(),
      "default-content-security-policy", context_->content_security_policy.c_str(), nullptr));
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(entry.view, &clear);
  }
  g_signal_connect(entry.view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(entry.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  gtk_widget_add_events(GTK_WIDGET(entry.view),
                        GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(entry.view, "button-press-event", G_CALLBACK(on_button_press), &entry);
  g_signal_connect(entry.view, "button-release-event", G_CALLBACK(on_button_release), &entry);
  g_signal_connect(entry.view, "motion-notify-event", G_CALLBACK(on_motion), &entry);
  g_signal_connect(entry.window, "destroy", G_CALLBACK(on_destroy), &entry);

  entry.services = services_for(entry);
  gtk_container_add(GTK_CONTAINER(entry.window), GTK_WIDGET(entry.view));
  webkit_web_view_load_uri(entry.view, context_->ui_source.dev_server.resolve(config.page).c_str());
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(entry.window));
    if (config.focus) gtk_window_present(entry.window);
  }
}

}  // namespace

std::unique_ptr<WindowShell> create_window_shell() { return std::make_unique<GtkWindowShell>(); }

}  // namespace tessaly::shell
