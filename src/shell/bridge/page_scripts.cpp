#include "shell/bridge/page_scripts.hpp"

#include "core/json.hpp"
#include "shell/bridge/script_files.hpp"

namespace tessaly::shell {

// page_api.js runs with the page's scripts. It keeps its state in a closure
// the page cannot reach and only ever talks to the bridge script, through
// events whose names the bridge sends it over a private port.
std::string page_api_script() { return std::string(script_files::page_api()); }

// bridge.js runs where only it sees the transport. @SECRET@ and @INTERCEPT@
// are filled in as JSON literals, @TRANSPORT@ with the backend's function
// expression.
std::string bridge_script(std::string_view secret, bool intercept_link_clicks,
                          std::string_view transport) {
  std::string script(script_files::bridge());
  script_files::fill(script, "@SECRET@", Json(std::string(secret)).dump());
  script_files::fill(script, "@INTERCEPT@", intercept_link_clicks ? "true" : "false");
  // Last: the backend's text is not ours to scan for placeholders.
  script_files::fill(script, "@TRANSPORT@", transport);
  return script;
}

}  // namespace tessaly::shell
