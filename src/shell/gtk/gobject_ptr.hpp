#pragma once
// Ownership of GObject references: one unique_ptr per reference held.

#include <glib-object.h>

#include <memory>

namespace tessaly::shell::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

// Owns one reference to a GObject of type T; releases it with g_object_unref.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};

// Owns memory GLib handed over with g_malloc (strings and the like).
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};

using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct BytesUnref {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};

using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

}  // namespace tessaly::shell::gtk
