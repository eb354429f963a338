#pragma once
// RGBA pixels (the context's window icon, a page's images) as Windows
// bitmaps and icons, in one conversion: a 32-bit top-down DIB section, from
// which an icon is made with an empty mask. Every size is checked first:
// width and height non-zero and within a DIB's range, and exactly
// width · height · 4 bytes (computed without overflow). Nothing when a check
// or the system fails; what is made is owned (ScopedBitmap, ScopedIcon).

#include <cstdint>
#include <span>

#include "core/context/application_context.hpp"
#include "platform/handles_win32.hpp"
#include "shell/services/images/image_codec.hpp"

namespace tessaly::shell::win32 {

using platform::win32::ScopedBitmap;
using platform::win32::ScopedIcon;

// How the bitmap's colours carry the alpha: as they are (an icon's colour
// bitmap), or multiplied by it (a menu item's bitmap).
enum class Alpha { straight, premultiplied };

// Whether `bytes` bytes are width × height RGBA pixels of a size a DIB takes.
bool rgba_fits(std::uint64_t width, std::uint64_t height, std::size_t bytes) noexcept;

// The pixels as a 32-bit top-down DIB section of `out_width` × `out_height`
// (each at least 1; the nearest pixel when the sizes differ).
ScopedBitmap bitmap_from_rgba(std::span<const std::uint8_t> rgba, std::uint64_t width, std::uint64_t height,
                              int out_width, int out_height, Alpha alpha);

// An icon of the pixels at their own size: their colours with their alpha,
// and an empty mask.
ScopedIcon icon_from_rgba(std::span<const std::uint8_t> rgba, std::uint64_t width, std::uint64_t height);

// The same for the context's window icon and for a page's image.
ScopedIcon make_icon(const WindowIcon& image);
ScopedIcon make_icon(const RgbaImage& image);

}  // namespace tessaly::shell::win32
