// RGBA pixels as Windows bitmaps and icons (icons_win32.cpp) under Wine: the
// size checks, the bytes of the DIB section, and an icon with its alpha.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "shell/win32/icons_win32.hpp"

namespace tessaly::shell::win32 {
namespace {

// The bytes must be exactly width · height · 4: 2 · 3 · 4 = 24, so one byte less and one byte more
// are both refused. A side of 0 is refused even though 0 bytes would match it.
TEST(Icons, SizesAreCheckedBeforeAnythingIsMade) {
  EXPECT_TRUE(rgba_fits(2, 3, 24));
  EXPECT_FALSE(rgba_fits(2, 3, 23));
  EXPECT_FALSE(rgba_fits(2, 3, 25));
  EXPECT_FALSE(rgba_fits(0, 3, 0));
  EXPECT_FALSE(rgba_fits(3, 0, 0));
  // 2^32 · 2^32 · 4 wraps to 0 in 64 bits: refused, not taken for 0 bytes.
  EXPECT_FALSE(rgba_fits(std::uint64_t{1} << 32, std::uint64_t{1} << 32, 0));
  // Width times height still fits in 64 bits here; only the factor 4 overflows.
  EXPECT_FALSE(rgba_fits(std::numeric_limits<std::uint64_t>::max(), 1, 0));
  // Larger than a DIB's LONG sides.
  EXPECT_FALSE(rgba_fits(std::uint64_t{1} << 31, 1, std::size_t{1} << 33));

  // 15 bytes where a 2 by 2 image needs 16, so each maker below has to compare the length with the
  // sides.
  const std::vector<std::uint8_t> short_pixels(2 * 2 * 4 - 1, 0xff);
  EXPECT_FALSE(icon_from_rgba(short_pixels, 2, 2));
  EXPECT_FALSE(bitmap_from_rgba(short_pixels, 2, 2, 2, 2, Alpha::straight));
  // The signs cancel in -2 · -2 = 4, so the product alone would not show that the sides are
  // negative.
  EXPECT_FALSE(make_icon(WindowIcon{-2, -2, {}}));
  EXPECT_FALSE(make_icon(RgbaImage{2, 2, short_pixels}));
  // The 16 bytes are right this time, which leaves the target width of 0 as the reason to refuse.
  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 0xff);
  EXPECT_FALSE(bitmap_from_rgba(pixels, 2, 2, 0, 2, Alpha::straight));
}

// For a DIB section GetObjectW fills a whole DIBSECTION; for another kind of bitmap it returns a
// smaller size, and the result is empty. The bits belong to the bitmap, so they are copied out. At
// 32 bits a pixel the rows have no padding: 2 by 1 pixels give 8 bytes.
std::vector<std::uint8_t> dib_bytes(HBITMAP bitmap) {
  DIBSECTION section{};
  if (::GetObjectW(bitmap, sizeof(section), &section) != sizeof(section)) return {};
  const auto* bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
  return {bits, bits + static_cast<std::size_t>(section.dsBm.bmWidthBytes) * static_cast<std::size_t>(section.dsBm.bmHeight)};
}

TEST(Icons, ABitmapHoldsTheColoursAsBgraTopDown) {
  // Two pixels: opaque red, then half-transparent white.
  const std::vector<std::uint8_t> pixels{255, 0, 0, 255, 255, 255, 255, 128};
  const ScopedBitmap straight = bitmap_from_rgba(pixels, 2, 1, 2, 1, Alpha::straight);
  ASSERT_TRUE(straight);
  // Only red and blue change places; the white pixel keeps 255 beside its alpha of 128.
  EXPECT_EQ(dib_bytes(straight.get()), (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 255, 255, 128}));
  const ScopedBitmap premultiplied = bitmap_from_rgba(pixels, 2, 1, 2, 1, Alpha::premultiplied);
  ASSERT_TRUE(premultiplied);
  // Each colour is multiplied by alpha / 255: 255 · 128 / 255 = 128. The opaque pixel stays as it
  // was.
  EXPECT_EQ(dib_bytes(premultiplied.get()), (std::vector<std::uint8_t>{0, 0, 255, 255, 128, 128, 128, 128}));
  // Scaled up: each pixel the nearest of the image's.
  const ScopedBitmap scaled = bitmap_from_rgba(pixels, 2, 1, 4, 2, Alpha::straight);
  ASSERT_TRUE(scaled);
  // Target columns 0 to 3 take source columns 0, 0, 1, 1, and the single source row serves both
  // target rows.
  const std::vector<std::uint8_t> row{0, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255, 128, 255, 255, 255, 128};
  std::vector<std::uint8_t> both = row;
  both.insert(both.end(), row.begin(), row.end());
  EXPECT_EQ(dib_bytes(scaled.get()), both);
}

TEST(Icons, AnIconHasTheImagesSizeAndAColourBitmapOf32Bits) {
  const std::vector<std::uint8_t> pixels(16 * 8 * 4, 0x80);
  const ScopedIcon icon = make_icon(RgbaImage{16, 8, pixels});
  ASSERT_TRUE(icon);
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
  // GetIconInfo makes new bitmaps that the caller must delete, so both get an owner before an
  // assertion can leave the test.
  const ScopedBitmap colour(info.hbmColor);
  const ScopedBitmap mask(info.hbmMask);
  BITMAP bitmap{};
  ASSERT_TRUE(colour);
  ASSERT_EQ(::GetObjectW(colour.get(), sizeof(bitmap), &bitmap), static_cast<int>(sizeof(bitmap)));
  EXPECT_EQ(bitmap.bmWidth, 16);
  EXPECT_EQ(bitmap.bmHeight, 8);
  EXPECT_EQ(bitmap.bmBitsPixel, 32);
  EXPECT_TRUE(make_icon(WindowIcon{16, 8, pixels}));
}

}  // namespace
}  // namespace tessaly::shell::win32
