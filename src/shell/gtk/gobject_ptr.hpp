#pragma once
// The owners of GLib's handles: GObject references, GLib's boxed and
// reference-counted values, memory from g_malloc and main loop sources, each
// a platform::Handle with its release function here. WebKit's and libsoup's
// own reference-counted types are held the same way, in the files that use
// them (the UI process and the web process extension cannot share a WebKit
// header).

#include <glib-object.h>

#include <string>

#include "platform/handle.hpp"

namespace tessaly::shell::gtk {

inline void unref_object(gpointer object) noexcept { g_object_unref(object); }
inline void free_memory(gpointer memory) noexcept { g_free(memory); }
inline void free_strv(gchar** list) noexcept { g_strfreev(list); }
inline void free_error(GError* error) noexcept { g_error_free(error); }
inline void unref_bytes(GBytes* bytes) noexcept { g_bytes_unref(bytes); }
inline void unref_variant(GVariant* value) noexcept { g_variant_unref(value); }
inline void remove_source(guint id) noexcept { g_source_remove(id); }

// One reference to a GObject of type T (GFile, GAppInfo, GdkPixbuf, widgets
// once sunk, ...).
template <typename T>
using GObjectPtr = platform::Handle<T*, &unref_object, nullptr>;

// Memory GLib handed over with g_malloc (strings and the like).
using GCharPtr = platform::Handle<gchar*, &free_memory, nullptr>;

// A NULL-terminated array of strings, freed with its strings (g_strfreev).
using StrvPtr = platform::Handle<gchar**, &free_strv, nullptr>;

using GErrorPtr = platform::Handle<GError*, &free_error, nullptr>;

using BytesPtr = platform::Handle<GBytes*, &unref_bytes, nullptr>;

// One reference to a GVariant that is not floating: one a call returned with
// transfer full, or one taken with g_variant_ref_sink.
using VariantPtr = platform::Handle<GVariant*, &unref_variant, nullptr>;

// A main loop source of the default context by its id, removed when its
// owner goes. A source whose callback returns G_SOURCE_REMOVE is gone by
// then: that callback take()s the id first.
using SourceId = platform::Handle<guint, &remove_source, 0U>;

// What a GError says, with the facts to look it up by: "{message} ({domain}
// {code})", e.g. "The name is not activatable (g-dbus-error-quark 2)".
inline std::string describe_error(const GError& error) {
  const char* domain = g_quark_to_string(error.domain);
  return std::string(error.message != nullptr ? error.message : "no message") + " (" +
         (domain != nullptr ? domain : "unknown domain") + " " + std::to_string(error.code) + ")";
}

}  // namespace tessaly::shell::gtk
