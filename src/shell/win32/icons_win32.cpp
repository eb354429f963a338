// RGBA pixels as 32-bit top-down DIB sections and icons (icons_win32.hpp).
#if !defined(_WIN32)
#error "icons_win32.cpp is for Windows only"
#endif

#include "shell/win32/icons_win32.hpp"

#include <windows.h>

#include <climits>
#include <cstddef>

namespace tessaly::shell::win32 {

bool rgba_fits(std::uint64_t width, std::uint64_t height, std::size_t bytes) noexcept {
  // A DIB's header holds each side as a LONG; the height negated (top-down).
  if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) return false;
  if (width > SIZE_MAX / 4 / height) return false;
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 == bytes;
}

ScopedBitmap bitmap_from_rgba(std::span<const std::uint8_t> rgba, std::uint64_t width, std::uint64_t height,
                              int out_width, int out_height, Alpha alpha) {
  if (!rgba_fits(width, height, rgba.size()) || out_width <= 0 || out_height <= 0 ||
      static_cast<std::size_t>(out_width) > SIZE_MAX / 4 / static_cast<std::size_t>(out_height)) {
    return {};
  }
  BITMAPV5HEADER header{};
  header.bV5Width = out_width;
  header.bV5Height = -out_height;  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  if (alpha == Alpha::straight) {
    // An icon's colour bitmap names its alpha channel.
    header.bV5Size = sizeof(BITMAPV5HEADER);
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
  } else {
    // A plain BITMAPINFOHEADER, which the V5 header begins with: BGRA bytes.
    header.bV5Size = sizeof(BITMAPINFOHEADER);
    header.bV5Compression = BI_RGB;
  }
  void* bits = nullptr;
  ScopedBitmap bitmap(::CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                         &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return {};
  auto* out = static_cast<std::uint8_t*>(bits);
  const auto in_width = static_cast<std::size_t>(width);
  const auto in_height = static_cast<std::size_t>(height);
  const auto columns = static_cast<std::size_t>(out_width);
  const auto rows = static_cast<std::size_t>(out_height);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::size_t sy = y * in_height / rows;
    for (std::size_t x = 0; x < columns; ++x) {
      const std::size_t sx = x * in_width / columns;
      const std::uint8_t* in = &rgba[(sy * in_width + sx) * 4];
      std::uint8_t* px = &out[(y * columns + x) * 4];
      const unsigned a = in[3];
      if (alpha == Alpha::premultiplied) {
        px[0] = static_cast<std::uint8_t>(in[2] * a / 255);
        px[1] = static_cast<std::uint8_t>(in[1] * a / 255);
        px[2] = static_cast<std::uint8_t>(in[0] * a / 255);
      } else {
        px[0] = in[2];
        px[1] = in[1];
        px[2] = in[0];
      }
      px[3] = static_cast<std::uint8_t>(a);
    }
  }
  return bitmap;
}

ScopedIcon icon_from_rgba(std::span<const std::uint8_t> rgba, std::uint64_t width, std::uint64_t height) {
  if (!rgba_fits(width, height, rgba.size())) return {};
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const ScopedBitmap colour = bitmap_from_rgba(rgba, width, height, w, h, Alpha::straight);
  if (!colour) return {};
  const ScopedBitmap mask(::CreateBitmap(w, h, 1, 1, nullptr));
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.get();
  info.hbmMask = mask.get();
  // The icon holds copies of both bitmaps.
  return ScopedIcon(::CreateIconIndirect(&info));
}

ScopedIcon make_icon(const WindowIcon& image) {
  if (image.width <= 0 || image.height <= 0) return {};
  return icon_from_rgba(image.rgba, static_cast<std::uint64_t>(image.width), static_cast<std::uint64_t>(image.height));
}

ScopedIcon make_icon(const RgbaImage& image) { return icon_from_rgba(image.rgba, image.width, image.height); }

}  // namespace tessaly::shell::win32
