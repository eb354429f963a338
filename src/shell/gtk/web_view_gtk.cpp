// The web view of a GTK window (WebKitGTK): the page scripts, the transport
// of page messages, and what the view may navigate to. What a call may do is
// decided by the shared code (page_bridge.cpp, page_calls.cpp).
#if defined(_WIN32)
#error "web_view_gtk.cpp is for GTK desktops only"
#endif

#include <gio/gunixfdlist.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/content/embedded_ui.hpp"
#include "shell/bridge/page_scripts.hpp"
#include "shell/bridge/webkit_transport.hpp"
#include "shell/content/waiting_page.hpp"
#include "core/json.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/reference_channel_gtk.hpp"
#include "shell/gtk/extension/page_extension_gtk.hpp"
#include "shell/gtk/extension/sealed_store_gtk.hpp"
#include "shell/gtk/extension/sealed_text_gtk.hpp"
#include "shell/gtk/shell_window_gtk.hpp"
#include "shell/gtk/ui_scheme_gtk.hpp"
#include "shell/services/navigation_rule.hpp"

namespace tessaly::shell::gtk {
namespace {

// The message handler the bridge script posts to, and the script world it
// runs in. In its own world the handler is out of reach of every page script
// and of every frame where the bridge script does not run.
constexpr std::string_view kHandlerName = "tessaly";
constexpr const char* kWorldName = kBridgeWorldName;
constexpr std::string_view kHostEntry = "tessalyHostMessage";

// The transport (shell/bridge/webkit_transport.hpp): calls go to kHandlerName
// and are answered through the reply, large texts come from the web process
// extension through kHostTextEntry, and the host's own messages (events) by
// running kHostEntry in the bridge's world.
std::string transport_script() {
  return webkit_transport_script(kHandlerName, kHostEntry, kHostTextEntry);
}

void unref_reply(WebKitScriptMessageReply* reply) noexcept { webkit_script_message_reply_unref(reply); }
using ReplyPtr = platform::Handle<WebKitScriptMessageReply*, &unref_reply, nullptr>;

// The reply to one script message, and the context its values are made in;
// shared by the senders of its answer.
struct HeldReply {
  GObjectPtr<JSCContext> context;
  ReplyPtr reply;
};
using SharedReply = std::shared_ptr<const HeldReply>;

// A text goes as a string of its own, the one item of an array (what tells
// it from an answer text), and a failure's text with `false` after it:
// converted once from UTF-8, here, and never escaped or parsed on the way.
void reply_with(const HeldReply& held, JSCValue* item, bool ok) {
  const GObjectPtr<JSCValue> value(
      ok ? jsc_value_new_array(held.context.get(), JSC_TYPE_VALUE, item, G_TYPE_NONE)
         : jsc_value_new_array(held.context.get(), JSC_TYPE_VALUE, item, G_TYPE_BOOLEAN, FALSE, G_TYPE_NONE));
  webkit_script_message_reply_return_value(held.reply.get(), value.get());
}

void reply_with_text(const HeldReply& held, GBytes* text, bool ok) {
  const GObjectPtr<JSCValue> item(jsc_value_new_string_from_bytes(held.context.get(), text));
  reply_with(held, item.get(), ok);
}

// A large text on its way through the web process extension, and the file
// that holds it until the extension has it.
struct TextInTransit {
  SharedReply held;
  platform::ScopedFd file;
  std::uint64_t token;
  bool ok;
};

void on_text_handed_over(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<TextInTransit> transit(static_cast<TextInTransit*>(data));
  GError* error = nullptr;
  const GObjectPtr<WebKitUserMessage> answer(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error));
  const GErrorPtr failure(error);
  GVariant* delivered = answer ? webkit_user_message_get_parameters(answer.get()) : nullptr;
  if (delivered != nullptr && g_variant_is_of_type(delivered, G_VARIANT_TYPE_BOOLEAN) &&
      g_variant_get_boolean(delivered)) {
    const GObjectPtr<JSCValue> value(
        jsc_value_new_number(transit->held->context.get(), static_cast<double>(transit->token)));
    if (transit->ok) {
      webkit_script_message_reply_return_value(transit->held->reply.get(), value.get());
    } else {
      reply_with(*transit->held, value.get(), false);
    }
    return;
  }
  // No extension in this web process, or the page has moved on: the reply
  // carries the text after all.
  if (const BytesPtr text = map_sealed_text(transit->file.get())) {
    reply_with_text(*transit->held, text.get(), transit->ok);
  } else {
    // The text is lost: the page hears what went wrong on the way.
    std::string reason = "the answer could not be handed to the page";
    if (failure) reason += ": the web process did not take it: " + describe_error(*failure.get());
    webkit_script_message_reply_return_error_message(transit->held->reply.get(), reason.c_str());
  }
}

// Hands `file` to the web process extension of `view`'s page; the reply
// follows once the extension has answered.
void send_through_extension(WebKitWebView* view, SharedReply held, platform::ScopedFd file,
                            const std::string& origin, bool ok) {
  static std::uint64_t last_token = 0;
  const std::uint64_t token = ++last_token;
  const GObjectPtr<GUnixFDList> descriptors(g_unix_fd_list_new());
  g_unix_fd_list_append(descriptors.get(), file.get(), nullptr);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      kTextAnswerMessage, g_variant_new(kTextAnswerParameters, guint64{token}, origin.c_str()),
      descriptors.get());
  webkit_web_view_send_message_to_page(view, message, nullptr, on_text_handed_over,
                                       new TextInTransit{std::move(held), std::move(file), token, ok});
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  const auto* window = static_cast<const ShellWindow*>(data);
  const GCharPtr text(jsc_value_to_string(value));
  // The answer goes back into the bridge script's world, as a JSON text.
  const auto held = std::make_shared<const HeldReply>(
      GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))),
      ReplyPtr(webkit_script_message_reply_ref(reply)));
  // Answers may come later, from the command worker by way of the loop:
  // by then the window may be gone, and its page with it.
  const AnswerSender send = [window, held](const std::string& answer) {
    if (window->view == nullptr) return;
    const GObjectPtr<JSCValue> reply_value(jsc_value_new_string(held->context.get(), answer.c_str()));
    webkit_script_message_reply_return_value(held->reply.get(), reply_value.get());
  };
  const TextAnswerSender send_text = [window, held](TextAnswer answer) {
    if (window->view == nullptr) return;
    const text::CheckedText& captured = answer.text;
    if (captured.size() >= kExtensionTextMinimum || captured.has_file_part()) {
      // A report captured into a memory file goes as it lies. Other texts
      // go into a file as they lie, a part at a time (an error's part in a
      // temporary file copied by the kernel): nothing is joined on the way.
      platform::ScopedFd file;
      if (auto* store = dynamic_cast<SealedTextStore*>(answer.text.store())) file = store->take_file();
      if (!file) file = write_sealed_text(captured);
      if (file) {
        send_through_extension(window->view, held, std::move(file), window->bridge->ui_origin(), answer.ok);
        // The file holds the text now; this process's mapping of it goes
        // while the web process reads it.
        answer.text = {};
        return;
      }
      // A text too large to be held (an error gone on into a temporary
      // file) is never read whole into this process: when no memory file
      // takes it, the page hears why instead.
      if (captured.has_file_part()) {
        webkit_script_message_reply_return_error_message(
            held->reply.get(), "the answer could not be handed to the page: no memory file took it");
        return;
      }
    }
    auto* owned = new std::string(std::move(answer.text).join());
    const BytesPtr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer held_text) { delete static_cast<std::string*>(held_text); }, owned));
    reply_with_text(*held, bytes.get(), answer.ok);
  };
  const char* page_url = window->view != nullptr ? webkit_web_view_get_uri(window->view) : nullptr;
  const MessageFacts facts{
      .window_label = window->config->label,
      .page_url = page_url != nullptr ? page_url : "",
      // Only the bridge's world sees the handler, and the bridge runs in the
      // top frame only.
      .from_top_frame = true,
  };
  window->bridge->deliver(text ? text.get() : "", facts, window->services, send, send_text);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // pages never open windows
}

enum class OwnOrigin { elsewhere, allowed, refused };

// The app's own origin in a development build holds only the waiting page:
// shown when the host asks for it, closing the window through its Close
// link, and refused to every page that navigates there on its own.
OwnOrigin decide_own_origin(ShellWindow& window, std::string_view uri) {
  ShellWindow::UiWait& wait = window.ui_wait;
  if (!wait.enabled || !uri.starts_with(wait.own_origin + "/")) return OwnOrigin::elsewhere;
  if (uri == wait.waiting_url && wait.requested) {
    wait.requested = false;
    return OwnOrigin::allowed;
  }
  if (wait.shown && is_waiting_close_url(uri, wait.own_origin)) window.close();
  return OwnOrigin::refused;
}

// Every navigation of the view, in the top frame or a frame (WebKitGTK does
// not say which: a frame of another origin, which the content security
// policy refuses anyway, is refused here too, and a frame's srcdoc or empty
// document is let through), and every request for a new window.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto& window = *static_cast<ShellWindow*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view uri = raw_uri != nullptr ? raw_uri : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window) {
    switch (decide_own_origin(window, uri)) {
      case OwnOrigin::allowed:
        return FALSE;
      case OwnOrigin::refused:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case OwnOrigin::elsewhere:
        break;
    }
  }
  const PageNavigation navigation{
      .url = uri,
      .new_window = new_window,
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
      .redirected = webkit_navigation_action_is_redirect(action) != FALSE,
      .maybe_frame = true,
  };
  const NavigationOutcome outcome = decide_navigation(navigation, window.navigation.origins);
  if (outcome == NavigationOutcome::proceed) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (outcome == NavigationOutcome::open_outside) {
    const char* page = webkit_web_view_get_uri(view);
    const NavigationSource source{.window_label = window.config->label,
                                  .page_url = page != nullptr ? page : "",
                                  .ui_origin = window.bridge->ui_origin(),
                                  .policy = window.navigation.policy,
                                  .services = &window.services};
    if (auto opened = open_outside(source, uri); !opened) {
      g_message("the link %s was not opened: %s", raw_uri, opened.error().c_str());
    }
  }
  return TRUE;
}

// The context menu's stock items a production build keeps: editing text,
// copying (text, a link's or an image's address, an image), spelling, and
// the input methods; every item that navigates, reloads, stops, downloads,
// opens a window, controls media or inspects goes.
bool keeps_menu_item(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:  // separators
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
      return true;
    default:
      return false;
  }
}

// Removes what keeps_menu_item does not keep, in submenus too, then the
// separators left at either end or next to each other.
void filter_menu(WebKitContextMenu* menu) {
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr;) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    node = node->next;
    if (!keeps_menu_item(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    } else if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      filter_menu(submenu);
      if (webkit_context_menu_get_n_items(submenu) == 0) webkit_context_menu_remove(menu, item);
    }
  }
  bool after_item = false;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr;) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    node = node->next;
    const bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
    if (separator && (!after_item || node == nullptr)) {
      webkit_context_menu_remove(menu, item);
    } else {
      after_item = !separator;
    }
  }
  // A separator that ended up last once the one after it went.
  if (WebKitContextMenuItem* last = webkit_context_menu_last(menu);
      last != nullptr && webkit_context_menu_item_is_separator(last)) {
    webkit_context_menu_remove(menu, last);
  }
}

// Production builds: the menu keeps its editing items; with none left (a
// right click on the page itself), no menu shows.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  filter_menu(menu);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void stop_retrying(ShellWindow::UiWait& wait) {
  wait.retry.reset();
  wait.retry_url.clear();
}

void show_view_with_first_page(ShellWindow& window) {
  window.view_waits_for_page = false;
  GtkWidget* view = GTK_WIDGET(window.view);
  gtk_widget_show(view);
  // Unless something else has taken the focus meanwhile.
  if (window.view_had_focus && gtk_window_get_focus(window.window) == nullptr) gtk_widget_grab_focus(view);
}

// A new document replaces the page: the old page's listeners go with it.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  // A failed first load ends without a commit.
  if (window->view_waits_for_page && (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)) {
    show_view_with_first_page(*window);
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (window->events != nullptr) window->events->page_gone(window->config->label);
  ShellWindow::UiWait& wait = window->ui_wait;
  if (!wait.enabled) return;
  const char* uri = webkit_web_view_get_uri(view);
  wait.shown = uri != nullptr && wait.waiting_url == uri;
  if (!wait.shown) stop_retrying(wait);
}

gboolean retry_ui(gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  ShellWindow::UiWait& wait = window->ui_wait;
  (void)wait.retry.take();  // this source, gone once this returns
  if (window->view == nullptr || wait.retry_url.empty()) return G_SOURCE_REMOVE;
  if (!wait.shown) {
    // The waiting page first, then the UI again after a second: a failed
    // load leaves the page that was shown in place.
    wait.requested = true;
    webkit_web_view_load_uri(window->view, wait.waiting_url.c_str());
    wait.retry.reset(g_timeout_add(kWaitingRetryMs, retry_ui, window));
  } else {
    webkit_web_view_load_uri(window->view, wait.retry_url.c_str());
  }
  return G_SOURCE_REMOVE;
}

// A page that cannot be loaded is never replaced by the web view's own error
// page, which would float on the transparent window. In a development build
// a UI page whose server does not answer (not started yet, restarting) brings
// the waiting page, and the page is tried again every second until it loads.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  ShellWindow::UiWait& wait = window->ui_wait;
  if (!wait.enabled || failing_uri == nullptr || window->view == nullptr) return TRUE;
  // Cancelled: another navigation took over, which decides for itself.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
  const std::string_view uri = failing_uri;
  const bool ui_page = uri.starts_with(wait.ui_origin) &&
                       (uri.size() == wait.ui_origin.size() || uri[wait.ui_origin.size()] == '/');
  if (!ui_page) return TRUE;
  wait.retry_url = uri;
  if (!wait.retry) {
    wait.retry.reset(wait.shown ? g_timeout_add(kWaitingRetryMs, retry_ui, window) : g_idle_add(retry_ui, window));
  }
  return TRUE;
}

void unref_user_script(WebKitUserScript* script) noexcept { webkit_user_script_unref(script); }
using UserScriptPtr = platform::Handle<WebKitUserScript*, &unref_user_script, nullptr>;

GObjectPtr<WebKitUserContentManager> make_content_manager(const ApplicationContext& context,
                                                          const std::string& secret,
                                                          bool intercept_link_clicks) {
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), std::string(kHandlerName).c_str(), kWorldName);

  // Patterns can name the host but not the port; the shared code compares
  // the whole origin on every call.
  const Url ui = ui_base_url(context.ui_source, kCarriedUiUrlGtk);
  const std::string pattern = ui.scheme + "://" + ui.host + "/*";
  const char* const allow[] = {pattern.c_str(), nullptr};
  const std::string api_source = page_api_script();
  const std::string bridge_source = bridge_script(secret, intercept_link_clicks, transport_script());

  const UserScriptPtr api(webkit_user_script_new(
      api_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(manager.get(), api.get());
  const UserScriptPtr bridge(webkit_user_script_new_for_world(
      bridge_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, allow, nullptr));
  webkit_user_content_manager_add_script(manager.get(), bridge.get());
  return manager;
}

}  // namespace

void use_page_extension() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  for (const char* folder : {TESSALY_PAGE_EXTENSION_BESIDE, TESSALY_PAGE_EXTENSION_INSTALLED}) {
    const std::filesystem::path directory = program.parent_path() / folder;
    if (std::filesystem::is_directory(directory, error)) {
      webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(), directory.c_str());
      return;
    }
  }
}

void hide_view_until_first_page(ShellWindow& window) {
  GtkWidget* view = GTK_WIDGET(window.view);
  window.view_had_focus = gtk_widget_is_focus(view) != FALSE;
  window.view_waits_for_page = true;
  gtk_widget_hide(view);
}

WebKitWebView* create_web_view(ShellWindow& window, const ApplicationContext& context,
                               bool intercept_link_clicks) {
  const WindowConfig& config = *window.config;
  const GObjectPtr<WebKitUserContentManager> content =
      make_content_manager(context, window.bridge->secret(), intercept_link_clicks);
  window.navigation.origins = {window.bridge->ui_origin()};
  window.navigation.policy = &context.access_policy;
  window.navigation.production = !context.ui_source.carried_files.empty();
  if (context.ui_source.carried_files.empty()) {
    ShellWindow::UiWait& wait = window.ui_wait;
    wait.enabled = true;
    wait.ui_origin = page_origin(context.ui_source.dev_server);
    wait.own_origin = page_origin(app_origin_url());
    wait.waiting_url = wait.own_origin + std::string(kWaitingPagePath);
  }
  const std::string signal = "script-message-with-reply-received::" + std::string(kHandlerName);
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_script_message), &window);
  if (add_reference_channel != nullptr) add_reference_channel(content.get());

  const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), config.javascript ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  // Development builds have the inspector (the context menu's Inspect
  // Element, Ctrl+Shift+I, F12, the page's toggle); production builds none.
  const bool production = !context.ui_source.carried_files.empty();
  webkit_settings_set_enable_developer_extras(settings.get(), production ? FALSE : TRUE);
  // WebKitGTK binds no zoom keys of its own; nothing to turn off for zoom_hotkeys.

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), "settings", settings.get(),
      "default-content-security-policy", context.content_security_policy.c_str(), nullptr));
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
  if (production) g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &window);
  return view;
}

void send_page_message(const ShellWindow& window, const std::string& message) {
  if (window.view == nullptr) return;
  // Pages outside the UI source have no bridge: the call then fails in the
  // view, unseen.
  const std::string script =
      "globalThis." + std::string(kHostEntry) + "(" + dump_json(Json(message)) + ")";
  webkit_web_view_evaluate_javascript(window.view, script.c_str(), -1, kWorldName, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace tessaly::shell::gtk
