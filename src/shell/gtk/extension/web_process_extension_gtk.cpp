// The app's web process extension: a module WebKit loads into each web
// process. It takes a large text answer from the UI process as a sealed
// memory file and hands its bytes to the bridge in the bridge's own script
// world, which makes the string there, in the process that needs it.
#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/extension/page_extension_gtk.hpp"
#include "shell/gtk/extension/sealed_text_gtk.hpp"

namespace tessaly::shell::gtk {
namespace {

// Where each page keeps its main frame's context in the bridge's world: the
// world of the current document, replaced with every new one.
constexpr const char* kBridgeContextKey = "tessaly-bridge-context";

// Hands the `size` bytes of the sealed text file `file` to the bridge of the
// page's current document when that document has the origin the answer is
// for. True when the bridge took them.
bool hand_to_bridge(WebKitWebPage* page, double token, std::string_view origin, int file, std::size_t size) {
  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kBridgeContextKey));
  if (context == nullptr) return false;
  const GObjectPtr<JSCValue> location(jsc_context_evaluate(context, "location.origin", -1));
  const GCharPtr document_origin(jsc_value_is_string(location.get()) ? jsc_value_to_string(location.get()) : nullptr);
  const GObjectPtr<JSCValue> entry(jsc_context_get_value(context, std::string(kHostTextEntry).c_str()));
  if (!document_origin || origin != document_origin.get() || !jsc_value_is_function(entry.get())) {
    jsc_context_clear_exception(context);
    return false;
  }
  // The bytes go to the bridge as they are, for its TextDecoder, which makes
  // the string several times faster than a string made from UTF-8 through
  // this API. They are read from the file straight into the script engine's
  // own memory, the one copy they take in this process: an array buffer
  // over memory of ours would have the engine give up a protection of its
  // heap, which WebKit refuses.
  const GObjectPtr<JSCValue> bytes(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
  gsize room = 0;
  void* into = bytes ? jsc_value_typed_array_get_data(bytes.get(), &room) : nullptr;
  if (!bytes || room != size || (size != 0 && into == nullptr) ||
      !read_sealed_text(file, {static_cast<char*>(into), size})) {
    jsc_context_clear_exception(context);
    return false;
  }
  const GObjectPtr<JSCValue> result(
      jsc_value_function_call(entry.get(), G_TYPE_DOUBLE, token, JSC_TYPE_VALUE, bytes.get(), G_TYPE_NONE));
  const bool thrown = jsc_context_get_exception(context) != nullptr;
  jsc_context_clear_exception(context);
  return !thrown;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kTextAnswerMessage) != 0) return FALSE;
  bool delivered = false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kTextAnswerParameters)) &&
      descriptors != nullptr && g_unix_fd_list_get_length(descriptors) == 1) {
    guint64 token = 0;
    const gchar* origin = nullptr;
    g_variant_get(parameters, "(t&s)", &token, &origin);
    const platform::ScopedFd file(g_unix_fd_list_get(descriptors, 0, nullptr));
    if (file && token <= (std::uint64_t{1} << 53)) {
      if (const std::optional<std::size_t> size = sealed_text_size(file.get())) {
        delivered = hand_to_bridge(page, static_cast<double>(token), origin, file.get(), *size);
      }
    }
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kTextAnswerMessage, g_variant_new_boolean(delivered ? TRUE : FALSE)));
  return TRUE;
}

// A new document (or the first script run in the bridge's world): the
// context to use from now on. Only the main frame's world counts; the
// bridge runs nowhere else.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_object_set_data_full(G_OBJECT(page), kBridgeContextKey,
                         webkit_frame_get_js_context_for_script_world(frame, world), g_object_unref);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace
}  // namespace tessaly::shell::gtk

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  using namespace tessaly::shell::gtk;
  // Named before the UI process's scripts reach this process, so that its
  // world of this name is this one. Kept for the life of the process.
  WebKitScriptWorld* world = webkit_script_world_new_with_name(kBridgeWorldName);
  g_signal_connect(world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
