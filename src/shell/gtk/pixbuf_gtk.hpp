#pragma once
// The shell's RGBA images as GdkPixbufs, for menu icons, tray icons and
// window icons.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/context/application_context.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/services/images/image_codec.hpp"

namespace tessaly::shell::gtk {

// A pixbuf with a copy of `rgba`: `width` × `height` pixels of 8-bit RGBA,
// rows top to bottom without padding. Refused, with the reason, unless both
// sides are positive, `rgba` holds exactly 4 · width · height bytes, and a
// row's bytes fit in an int (GdkPixbuf's stride).
std::expected<GObjectPtr<GdkPixbuf>, std::string> pixbuf_from_rgba(std::span<const std::uint8_t> rgba,
                                                                    std::int64_t width,
                                                                    std::int64_t height);

inline std::expected<GObjectPtr<GdkPixbuf>, std::string> pixbuf_from_rgba(const RgbaImage& image) {
  return pixbuf_from_rgba(image.rgba, image.width, image.height);
}

inline std::expected<GObjectPtr<GdkPixbuf>, std::string> pixbuf_from_rgba(const WindowIcon& icon) {
  return pixbuf_from_rgba(icon.rgba, icon.width, icon.height);
}

}  // namespace tessaly::shell::gtk
