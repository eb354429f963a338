#pragma once
// The GTK app's own URI scheme, serving the table of carried files of a
// production build (ui_scheme_gtk.cpp).

#include <webkit2/webkit2.h>

#include "application_context.hpp"

namespace tessaly::shell::gtk {

// Registers the scheme on the default web context, for every web view the
// shell creates after it. `context` must outlive them; its table must not be
// empty.
void register_ui_scheme(const ApplicationContext& context);

}  // namespace tessaly::shell::gtk
