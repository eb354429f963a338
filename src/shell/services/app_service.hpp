#pragma once
// The application service of the pages ("app.*"): who this application is.
// Its listener operations live with the other listeners, in event_service.

#include "core/context/application_context.hpp"
#include "shell/bridge/page_calls.hpp"

namespace tessaly::shell {

// Adds "app.name", "app.version", "app.identifier", "app.shell_version",
// "app.bundle_type" and "app.supports_multiple_windows", answering from
// `identity`.
void add_app_services(ServiceTable& services, const Identity& identity);

}  // namespace tessaly::shell
