// The GTK backend's one way from RGBA to a pixbuf: the sizes it refuses
// before GdkPixbuf sees them, and the pixels of one it makes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "shell/gtk/pixbuf_gtk.hpp"

namespace {

using tessaly::shell::gtk::pixbuf_from_rgba;

TEST(PixbufFromRgba, RefusesSizesThatDoNotMatchTheBytesOrAPixbuf) {
  const std::vector<std::uint8_t> eight(8, 0xff);
  struct Case {
    std::int64_t width, height;
    std::size_t bytes;
    const char* reason;
  };
  for (const Case& c : {
           Case{0, 2, 8, "an image of 0x2 pixels has no pixels"},
           Case{2, -1, 8, "an image of 2x-1 pixels has no pixels"},
           Case{2, 2, 8, "an image of 2x2 pixels needs 16 bytes of RGBA, not 8"},
           Case{1, 1, 8, "an image of 1x1 pixels needs 4 bytes of RGBA, not 8"},
           // The stride would not fit in an int.
           Case{INT_MAX / 4 + 1, 1, 8, "an image of 536870912x1 pixels is too large for a pixbuf"},
           // 4 · width · height is 2^64, which wraps to the 0 bytes given.
           Case{std::int64_t{1} << 31, std::int64_t{1} << 31, 0,
                "an image of 2147483648x2147483648 pixels is too large for a pixbuf"},
       }) {
    const auto made = pixbuf_from_rgba(std::span(eight).first(c.bytes), c.width, c.height);
    ASSERT_FALSE(made.has_value()) << c.reason;
    EXPECT_EQ(made.error(), c.reason);
  }
}

TEST(PixbufFromRgba, CopiesThePixelsRowByRowWithAlpha) {
  tessaly::shell::RgbaImage image{.width = 2, .height = 1, .rgba = {1, 2, 3, 4, 5, 6, 7, 8}};
  const auto made = pixbuf_from_rgba(image);
  ASSERT_TRUE(made.has_value()) << made.error();
  image.rgba.assign(8, 0);  // the pixbuf holds a copy
  GdkPixbuf* pixbuf = made->get();
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 2);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 1);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  // A window icon is the same image in another type.
  const tessaly::WindowIcon icon{.width = 1, .height = 1, .rgba = {9, 9, 9, 9}};
  EXPECT_TRUE(pixbuf_from_rgba(icon).has_value());
  const tessaly::WindowIcon negative{.width = -1, .height = -4, .rgba = {9, 9, 9, 9}};
  EXPECT_FALSE(pixbuf_from_rgba(negative).has_value());
}

}  // namespace
