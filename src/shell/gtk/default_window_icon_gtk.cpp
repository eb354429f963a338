// The desktop app's default window icon: the embedded application icon,
// decoded with gdk-pixbuf. Safe to call before GTK is initialised and off the
// main thread: it touches no display.
#if defined(_WIN32)
#error "default_window_icon_gtk.cpp is for GTK desktops only"
#endif

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "shell/window_shell.hpp"
#include "embedded_icons.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace tessaly::shell {

std::optional<WindowIcon> load_default_window_icon() {
  // Without a display there is no platform large-icon size to ask for; the
  // context is built before the display is opened.
  const int size = kLargeIconFallbackSize;
  // The smallest embedded image at least that big scales down cleanly.
  int source = resources::kIconSizes.back();
  for (const int candidate : resources::kIconSizes) {
    if (candidate >= size) {
      source = candidate;
      break;
    }
  }
  GError* raw_error = nullptr;
  gtk::GObjectPtr<GdkPixbuf> loaded(gdk_pixbuf_new_from_resource_at_scale(
      resources::icon_resource_path(source).c_str(), size, size, FALSE, &raw_error));
  const gtk::GErrorPtr error(raw_error);
  if (!loaded) return std::nullopt;
  const gtk::GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf.get()) != 4) {
    return std::nullopt;
  }

  WindowIcon icon;
  icon.width = gdk_pixbuf_get_width(pixbuf.get());
  icon.height = gdk_pixbuf_get_height(pixbuf.get());
  const auto row_bytes = static_cast<std::size_t>(icon.width) * 4;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  icon.rgba.resize(row_bytes * static_cast<std::size_t>(icon.height));
  for (std::size_t row = 0; row < static_cast<std::size_t>(icon.height); ++row) {
    std::memcpy(icon.rgba.data() + row * row_bytes, pixels + row * stride, row_bytes);
  }
  return icon;
}

}  // namespace tessaly::shell
