#pragma once
// The GTK app's own URI scheme (ui_scheme_gtk.cpp): the table of carried
// files in a production build, the waiting page in a development build.

#include <webkit2/webkit2.h>

#include "core/context/application_context.hpp"

namespace tessaly::shell::gtk {

// The app's own origin, "tessaly://localhost/".
Url app_origin_url();

// Registers the scheme on the default web context, for every web view the
// shell creates after it. `context` must outlive them. With carried files
// it serves them; without, only the waiting page (waiting_page.hpp) that
// says the UI source does not answer.
void register_ui_scheme(const ApplicationContext& context);

}  // namespace tessaly::shell::gtk
