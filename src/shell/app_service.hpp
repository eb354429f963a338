#pragma once
// The application service of the pages ("app.*"): who this application is.

#include "application_context.hpp"
#include "page_calls.hpp"

namespace tessaly::shell {

// Adds "app.name", "app.version", "app.identifier", "app.shell_version",
// "app.bundle_type", "app.supports_multiple_windows", "app.register_listener"
// and "app.remove_listener", answering from `identity`.
void add_app_services(ServiceTable& services, const Identity& identity);

// The error both listener operations answer while the shell raises no
// application events of its own.
std::string listeners_not_supported(std::string_view operation);

}  // namespace tessaly::shell
