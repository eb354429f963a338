// The reference the bridge's round trip is measured against (bench/in_app.py,
// bench/pages/in_app.js): a handler on the same web view's native message
// channel, in the page's own world, that answers each message at once with
// the message itself. Only the benchmark's program (tessaly-desktop-bench)
// has it; the app has no such handler.
#include "shell/gtk/reference_channel_gtk.hpp"

namespace tessaly::shell::gtk {
namespace {

constexpr const char* kReferenceHandler = "tessalyReference";

gboolean answer_at_once(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

}  // namespace

void add_reference_channel(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kReferenceHandler, nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::tessalyReference", G_CALLBACK(answer_at_once),
                   nullptr);
}

}  // namespace tessaly::shell::gtk
