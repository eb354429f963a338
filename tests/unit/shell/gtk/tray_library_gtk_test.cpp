// The tray's library, loaded at run time: every function found in the real
// one, and a refusal that names the library and the step for a file that is
// missing or is some other library.
#include <gtest/gtest.h>

#include <string>

#include "shell/gtk/tray_library_gtk.hpp"

namespace {

using tessaly::shell::gtk::AppIndicatorLibrary;
using tessaly::shell::gtk::kAppIndicatorLibrary;

TEST(TrayLibrary, FindsEveryFunctionInTheInstalledLibrary) {
  const auto library = AppIndicatorLibrary::load(kAppIndicatorLibrary);
  ASSERT_TRUE(library.has_value()) << library.error();
  const auto& functions = library->functions();
  EXPECT_NE(functions.make, nullptr);
  EXPECT_NE(functions.set_icon_full, nullptr);
  EXPECT_NE(functions.set_title, nullptr);
  EXPECT_NE(functions.set_status, nullptr);
  EXPECT_NE(functions.set_menu, nullptr);
}

TEST(TrayLibrary, RefusesAMissingLibraryOrAnotherOne) {
  const struct {
    const char* file;
    std::string reason;
  } cases[] = {
      {"libtessaly-no-such-library.so.1",
       "libtessaly-no-such-library.so.1: cannot open shared object file: No such file or directory"},
      // A library that loads but is not the tray's.
      {"libz.so.1", "it has no function app_indicator_new"},
  };
  for (const auto& c : cases) {
    const auto library = AppIndicatorLibrary::load(c.file);
    ASSERT_FALSE(library.has_value()) << c.file;
    EXPECT_EQ(library.error(), std::string("tray icons need the library ") + c.file +
                                   " (Debian package libayatana-appindicator3-1), and it could not be loaded: " +
                                   c.reason);
  }
}

}  // namespace
