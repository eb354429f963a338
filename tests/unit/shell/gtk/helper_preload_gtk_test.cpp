// The preload WebKit's helper processes inherit while they are started: the
// loaded file's path put behind what the user preloads, and the variable put
// back exactly as it was (unset, empty or set) afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/gtk/helper_preload_gtk.hpp"

namespace {

using tessaly::shell::gtk::HelperPreload;
using tessaly::shell::gtk::loaded_library_path;

constexpr const char* kVariable = "LD_PRELOAD";

std::optional<std::string> preload() {
  const char* value = std::getenv(kVariable);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void set_preload(const std::optional<std::string>& value) {
  if (value) {
    setenv(kVariable, value->c_str(), 1);
  } else {
    unsetenv(kVariable);
  }
}

TEST(LoadedLibraryPath, FindsTheLoadedFileByItsWholeName) {
  // Every test program has the C library loaded.
  const auto libc = loaded_library_path("libc.so.6");
  ASSERT_TRUE(libc.has_value());
  const std::filesystem::path path(*libc);
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.filename(), "libc.so.6");
  EXPECT_TRUE(std::filesystem::exists(path));

  EXPECT_FALSE(loaded_library_path("c.so.6").has_value());  // a tail of a name is not the name
  EXPECT_FALSE(loaded_library_path("libnot-loaded-here.so.1").has_value());
  EXPECT_FALSE(loaded_library_path("").has_value());
}

TEST(HelperPreload, AddsTheLoadedLibrariesAndPutsTheVariableBack) {
  const std::string libc = loaded_library_path("libc.so.6").value();
  struct Case {
    std::optional<std::string> before;
    std::string during;
  };
  const Case cases[] = {
      {std::nullopt, libc},
      {std::string(""), libc},
      {std::string("/opt/users/own.so"), "/opt/users/own.so:" + libc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.value_or("(unset)"));
    set_preload(c.before);
    {
      const HelperPreload helpers(":libnot-loaded-here.so.1:libc.so.6");
      EXPECT_EQ(helpers.added(), libc);
      EXPECT_EQ(preload(), c.during);
    }
    EXPECT_EQ(preload(), c.before);
  }
  unsetenv(kVariable);
}

TEST(HelperPreload, ChangesNothingWhenNoneIsLoaded) {
  for (const std::optional<std::string>& before : {std::optional<std::string>(), std::optional<std::string>("/x.so")}) {
    set_preload(before);
    {
      const HelperPreload helpers("libnot-loaded-here.so.1");
      EXPECT_TRUE(helpers.added().empty());
      EXPECT_EQ(preload(), before);
    }
    EXPECT_EQ(preload(), before);
  }
  unsetenv(kVariable);
}

}  // namespace
