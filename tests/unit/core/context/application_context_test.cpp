/*
 * Pins the values that build_application_context puts together, and checks the version parser and
 * the icon loader it relies on. The expected values are written out, so a deliberate change of the
 * configuration has to be made here too. The icon comes from a function passed in, which lets one
 * test run without an icon and another supply its own.
 */
#include "core/context/application_context.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ApplicationContext, HoldsTheFixedConfiguration) {
  const tessaly::ApplicationContext context = tessaly::build_application_context(&tessaly::no_window_icon);

  EXPECT_EQ(context.identity.product_name, "Tessaly");
  EXPECT_EQ(context.identity.version, "0.2.0");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(context.identity.semantic_version, (tessaly::SemanticVersion{0, 2, 0, "", ""}));
  EXPECT_EQ(context.identity.package_name, "tessaly-desktop");
  EXPECT_EQ(context.identity.description, "Tessaly V2 Sovereign Desktop GUI Antivirus and Code Disinfectant");

  // Stops the test here if the count is wrong, as the next line reads the first window.
  ASSERT_EQ(context.windows.size(), 1u);
  const tessaly::WindowConfig& w = context.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create_at_start);
  EXPECT_EQ(w.title, "Tessaly : Sovereign Code Disinfectant");
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 880);
  EXPECT_EQ(w.min_width, 1380);
  EXPECT_EQ(w.min_height, 820);
  // An empty maximum means that no upper limit is set.
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.max_height);
  EXPECT_TRUE(w.centered);
  EXPECT_FALSE(w.fit_to_screen);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.visible && w.focus);
  EXPECT_FALSE(w.maximized || w.fullscreen || w.always_on_top || w.skip_taskbar);
  EXPECT_FALSE(w.zoom_hotkeys);
  EXPECT_TRUE(w.javascript);

  EXPECT_EQ(context.ui_source.dev_server.origin(), "http://localhost:1430");
  EXPECT_EQ(context.ui_source.dev_server.resolve(w.page), "http://localhost:1430/index.html");
  EXPECT_EQ(context.content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
            "blob:; connect-src 'self'");
  EXPECT_EQ(context.packaging.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  // The loader passed above supplies no icon, so none is stored.
  EXPECT_FALSE(context.default_window_icon);
  EXPECT_EQ(context.access_policy.window_patterns, (std::vector<std::string_view>{"main"}));
}

TEST(SemanticVersion, ParsesOnlyWellFormedVersions) {
  const auto v = tessaly::parse_semantic_version("1.20.3-rc.1+build.5");
  ASSERT_TRUE(v);
  // The text after "-" is the pre-release part and the text after "+" the build part, both stored
  // without their sign.
  EXPECT_EQ(*v, (tessaly::SemanticVersion{1, 20, 3, "rc.1", "build.5"}));
  // Among the refused forms are too few or too many numbers, a leading zero, empty parts after "-"
  // or "+", and a blank in front.
  for (const char* bad : {"", "0.2", "0.2.0.1", "00.2.0", "0.2.x", "-1.2.3", "0.2.0-", "0.2.0+", "0..0",
                          "0.2.0-a..b", " 0.2.0"}) {
    EXPECT_FALSE(tessaly::parse_semantic_version(bad)) << bad;
  }
}

TEST(ApplicationContext, TakesTheIconItsLoaderGives) {
  // Two pixels in one row at four bytes each make the eight bytes of rgba.
  const auto two_pixels = []() -> std::optional<tessaly::WindowIcon> {
    return tessaly::WindowIcon{.width = 2, .height = 1, .rgba = {1, 2, 3, 4, 5, 6, 7, 8}};
  };
  const auto context = tessaly::build_application_context(two_pixels);
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 2);
  EXPECT_EQ(context.default_window_icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
