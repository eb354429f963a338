// The Windows default window icon: icon group 32512 of the executable (this
// test program links the app's resources) read at the large-icon size into
// the context's RGBA pixels.

#include <windows.h>

#include <gtest/gtest.h>

#include "shell/window_shell.hpp"

namespace {

struct Pixel {
  int r, g, b, a;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};
void PrintTo(const Pixel& p, std::ostream* out) { *out << '(' << p.r << ',' << p.g << ',' << p.b << ',' << p.a << ')'; }

Pixel at(const tessaly::WindowIcon& icon, int x, int y) {
  const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(icon.width) + static_cast<std::size_t>(x)) * 4;
  return {icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2], icon.rgba[i + 3]};
}

TEST(DefaultWindowIcon, IsTheAppIconAtTheLargeIconSizeInRgbaOrder) {
  const int expected = ::GetSystemMetrics(SM_CXICON) > 0 ? ::GetSystemMetrics(SM_CXICON) : 32;
  const auto icon = tessaly::shell::load_default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, expected);
  EXPECT_EQ(icon->height, expected);
  ASSERT_EQ(icon->rgba.size(), static_cast<std::size_t>(expected) * static_cast<std::size_t>(expected) * 4);
  if (expected != 32) GTEST_SKIP() << "the pixels below are those of the 32 px image";
  // resources/icons/32.png: a clear corner, and a half-transparent bottom
  // edge whose blue is well above its red (a swapped order shows here).
  EXPECT_EQ(at(*icon, 0, 0).a, 0);
  EXPECT_EQ(at(*icon, 16, 31), (Pixel{15, 45, 90, 17}));
}

}  // namespace
