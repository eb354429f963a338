#pragma once
// A hook for the benchmark's program: a handler of its own on a window's
// native message channel, beside the bridge's, to measure the bridge's round
// trip against (bench/reference_channel_gtk.cpp). The app defines no such
// handler: the declaration is weak, and without a definition the call is
// skipped; hidden, so that the program asks no library loaded into it for
// one either.

#include <webkit2/webkit2.h>

namespace tessaly::shell::gtk {

[[gnu::weak, gnu::visibility("hidden")]] void add_reference_channel(WebKitUserContentManager* manager);

}  // namespace tessaly::shell::gtk
