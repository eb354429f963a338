#include "shell/bridge/webkit_transport.hpp"

#include "shell/bridge/script_files.hpp"

namespace tessaly::shell {

// The names go into webkit_transport.js as they are, inside its quotes: they
// are the backend's own constants, not text from a page.
std::string webkit_transport_script(std::string_view handler, std::string_view host_entry,
                                    std::string_view host_text_entry) {
  std::string script(script_files::expression(script_files::webkit_transport()));
  script_files::fill(script, "@HANDLER@", handler);
  script_files::fill(script, "@HOST_ENTRY@", host_entry);
  script_files::fill(script, "@HOST_TEXT_ENTRY@", host_text_entry);
  return script;
}

}  // namespace tessaly::shell
