// The checks every link opener makes before it shows an item in its folder,
// and their texts, which are the same on every desktop.
#include <gtest/gtest.h>

#include "shell/services/reveal.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using tessaly::shell::check_item_to_reveal;
using tessaly::testing_support::TempDir;
using tessaly::testing_support::write_file;

TEST(CheckItemToReveal, RefusesARelativePathOrOneThatNamesNothing) {
  const TempDir folder;
  const fs::path missing = folder / "missing" / "item.txt";
  struct Case {
    fs::path item;
    std::string text, error;
  };
  for (const Case& c : {
           Case{"relative", "relative", "not an absolute path: relative"},
           Case{fs::path("dir") / "file.txt", "dir/file.txt", "not an absolute path: dir/file.txt"},
           Case{"", "", "not an absolute path: "},
           Case{missing, "as the page wrote it", "no such file or directory: as the page wrote it"},
       }) {
    const auto checked = check_item_to_reveal(c.item, c.text);
    ASSERT_FALSE(checked.has_value()) << c.text;
    EXPECT_EQ(checked.error(), c.error);
  }
}

TEST(CheckItemToReveal, TakesWhatExistsEvenALinkToNothing) {
  const TempDir folder;
  write_file(folder / "item.txt", "x");
  fs::create_directories(folder / "sub");
  std::vector<fs::path> items{folder / "item.txt", folder / "sub", folder.path()};
#if !defined(_WIN32)
  // Where links are had without a privilege: the link is what is shown.
  fs::create_symlink(folder / "gone", folder / "dangling");
  items.push_back(folder / "dangling");
#endif
  for (const fs::path& item : items) {
    const auto checked = check_item_to_reveal(item, item.string());
    EXPECT_TRUE(checked.has_value()) << item << ": " << checked.error();
  }
}

}  // namespace
