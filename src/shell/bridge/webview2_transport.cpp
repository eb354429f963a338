#include "shell/bridge/webview2_transport.hpp"

#include "core/json.hpp"
#include "shell/bridge/script_files.hpp"

namespace tessaly::shell {

// webview2_transport.js runs in the page's world (WebView2 has no script
// world of its own for us), inside the bridge script's closure. @SECRET@
// becomes a JSON literal.
//
// A drag message is put together as text from values of the page's own:
// JSON.stringify would look up toJSON, and Object.assign setters, on
// prototypes the page can change, and hand them the message with the secret.
//
// Leaving the page: dragenter for the element the drag moves into comes
// before dragleave for the one it left, so a dragleave for the element last
// entered means that no element of the page holds the drag any more.
std::string webview2_transport_script(std::string_view secret) {
  std::string script(script_files::expression(script_files::webview2_transport()));
  script_files::fill(script, "@SECRET@", Json(std::string(secret)).dump());
  return script;
}

bool holds_nul(const text::CheckedText& text) {
  bool nul = false;
  text.for_each_block([&](std::string_view block) { nul = nul || block.find('\0') != std::string_view::npos; });
  return nul;
}

}  // namespace tessaly::shell
