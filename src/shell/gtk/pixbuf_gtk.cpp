/*
 * Turns raw RGBA bytes into a GdkPixbuf once their size has been checked, or returns a text saying
 * why not. The order of the checks matters: positive sides first, then the int limits, which keep
 * the byte count from overflowing, then the exact length.
 */
#if defined(_WIN32)
#error "pixbuf_gtk.cpp is for GTK desktops only"
#endif

#include "shell/gtk/pixbuf_gtk.hpp"

#include <climits>

namespace tessaly::shell::gtk {

std::expected<GObjectPtr<GdkPixbuf>, std::string> pixbuf_from_rgba(std::span<const std::uint8_t> rgba,
                                                                    std::int64_t width,
                                                                    std::int64_t height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // Must precede the casts to unsigned below, where a negative side would become a huge number.
  if (width <= 0 || height <= 0) return std::unexpected("an image of " + size + " pixels has no pixels");
  // The stride, 4 · width, is an int; so is the height. Then the whole,
  // below 2^62, cannot overflow.
  if (width > INT_MAX / 4 || height > INT_MAX) {
    return std::unexpected("an image of " + size + " pixels is too large for a pixbuf");
  }
  // A 16x16 image needs 16 · 4 · 16 = 1024 bytes; a longer buffer is refused as well as a shorter
  // one.
  const auto needed = static_cast<std::uint64_t>(width) * 4 * static_cast<std::uint64_t>(height);
  if (rgba.size() != needed) {
    return std::unexpected("an image of " + size + " pixels needs " + std::to_string(needed) +
                           " bytes of RGBA, not " + std::to_string(rgba.size()));
  }
  // A copy: the pixbuf may outlive the image (a window keeps its icon).
  const BytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
  // The pixbuf takes its own reference to the bytes, so they outlive the local owner's release on
  // return.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(width), static_cast<int>(height),
                                                         static_cast<int>(width) * 4));
  if (!pixbuf) return std::unexpected("GdkPixbuf refused an image of " + size + " pixels");
  return pixbuf;
}

}  // namespace tessaly::shell::gtk
