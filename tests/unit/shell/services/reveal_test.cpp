// The checks every link opener makes before it shows an item in its folder,
// and their texts, which are the same on every desktop.
#include <gtest/gtest.h>

#include "shell/services/reveal.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using tessaly::shell::check_item_to_reveal;
using tessaly::shell::is_windows_device_path;
using tessaly::testing_support::TempDir;
using tessaly::testing_support::write_file;

// The errors repeat the text handed in beside the path, not the path itself: the missing item is
// reported `as the page wrote it`. An empty path counts as relative.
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
    // The error may only be read when there is no value, so this has to stop the test first.
    ASSERT_FALSE(checked.has_value()) << c.text;
    EXPECT_EQ(checked.error(), c.error);
  }
}

// Existence is asked of the item itself and not of what it points to, which is why a dangling link
// passes. Files and folders are both taken.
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
    // The streamed part is evaluated only when the expectation fails, so `error()` is not called
    // on a result that holds a value.
    EXPECT_TRUE(checked.has_value()) << item << ": " << checked.error();
  }
}

#if !defined(_WIN32)
// The system's live state is no item of the user's: refused however the
// path gets there, by `..` or by a link (dangling or not, at the end or on
// the way), and the error says where it leads.
TEST(CheckItemToReveal, RefusesWhatIsOrLeadsUnderProcSysOrDev) {
  const TempDir folder;
  fs::create_directories(folder / "sub");
  fs::create_symlink("/proc/self/environ", folder / "environ");
  // The target does not exist, so the check has to find out where the link leads without needing
  // something at its end.
  fs::create_symlink("/proc/no-such-item", folder / "dangling");
  // Two links in a row: looking at the first target alone would find only a path inside the test's
  // folder.
  fs::create_symlink(folder / "dangling", folder / "to-dangling");
  // A link in the middle of a path: `root/proc/self/environ` looks like something inside the
  // test's folder until `root` is followed to `/`.
  fs::create_symlink("/", folder / "root");
  // A relative target counts from the folder that holds the link. Surplus `..` stay at `/`, so it
  // reaches `/dev/null` as long as the test's folder is not nested deeper than that.
  fs::create_symlink("../../../../../../../../../../../dev/null", folder / "sub" / "relative");
  fs::create_symlink("/sys", folder / "sys");
  struct Case {
    fs::path item;
    std::string folder;
  };
  for (const Case& c : {
           Case{"/proc/self/environ", "/proc"},
           Case{"/tmp/../proc/self/environ", "/proc"},
           Case{"/./proc/1/cmdline", "/proc"},
           Case{"/sys/kernel", "/sys"},
           Case{"/dev/null", "/dev"},
           Case{"/dev", "/dev"},
           Case{folder / "environ", "/proc"},
           Case{folder / "dangling", "/proc"},
           Case{folder / "to-dangling", "/proc"},
           Case{folder / "root" / "proc" / "self" / "environ", "/proc"},
           Case{folder / "sub" / "relative", "/dev"},
           Case{folder / "sys" / "kernel", "/sys"},
           Case{folder / "sub" / ".." / "environ", "/proc"},
       }) {
    const auto checked = check_item_to_reveal(c.item, c.item.string());
    ASSERT_FALSE(checked.has_value()) << c.item;
    // Only the start is compared because a path that leads there through a link has its
    // destination added in brackets.
    EXPECT_TRUE(checked.error().starts_with("an item under " + c.folder + " cannot be shown: " + c.item.string()))
        << checked.error();
  }
  // Both texts appear: the caller's wording for the item, and the path that was actually reached.
  const auto through_link = check_item_to_reveal(folder / "root" / "dev" / "null", "the page's text");
  ASSERT_FALSE(through_link.has_value());
  EXPECT_EQ(through_link.error(), "an item under /dev cannot be shown: the page's text (it leads to /dev/null)");

  // Only the folders themselves: a name that merely starts like one is shown.
  fs::create_directories(folder / "proc");
  // The first is a folder called `proc` elsewhere, so the match has to be on the path from the
  // root and not on a name somewhere in it.
  for (const fs::path& item : {folder / "proc", folder.path()}) {
    EXPECT_TRUE(check_item_to_reveal(item, item.string()).has_value()) << item;
  }
}

// `a` and `b` point at each other. The link itself exists, so the item is not reported as missing;
// the failure comes when it is followed. The end of the error is left out of the comparison, as
// the system words it.
TEST(CheckItemToReveal, RefusesLinksThatCannotBeFollowed) {
  const TempDir folder;
  fs::create_symlink(folder / "b", folder / "a");
  fs::create_symlink(folder / "a", folder / "b");
  const auto checked = check_item_to_reveal(folder / "a", "loop");
  ASSERT_FALSE(checked.has_value());
  EXPECT_TRUE(checked.error().starts_with("the links of loop could not be followed: ")) << checked.error();
}
#endif

// A drive letter without its root folder (\\?\C:) is the volume itself.
TEST(IsWindowsDevicePath, DevicesAreNotFiles) {
  // The decision is made on the text alone, so it can be tested on every platform. Slashes may be
  // mixed, as in `\/.\x`, and `globalroot` counts in either case.
  for (const char* device : {R"(\\.\PhysicalDrive0)", R"(\\.\C:\x)", "//./pipe/x", R"(\\?\GLOBALROOT\Device\HarddiskVolume1\x)",
                             R"(\\?\globalroot\x)", R"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\x)",
                             R"(\\?\pipe\x)", R"(\??\C:\x)", R"(\??\GLOBALROOT\x)", R"(\/.\x)",
                             R"(\\?\C:)"}) {
    EXPECT_TRUE(is_windows_device_path(device)) << device;
  }
  // After `\\?\` only a drive with its root or `UNC\` makes a file path. A bare `\\.` without a
  // separator after it is no device path.
  for (const char* file : {R"(C:\Users\me\file.txt)", R"(\\?\C:\Users\me)", R"(\\?\z:/x)",
                           R"(\\?\UNC\server\share\x)", R"(\\server\share\x)", "/tmp/x", R"(\\.)", ""}) {
    EXPECT_FALSE(is_windows_device_path(file)) << file;
  }
}

#if defined(_WIN32)
// The error has to be the one for devices and not the one for a missing item, whether or not the
// device exists on the machine.
TEST(CheckItemToReveal, RefusesWindowsDevicePathsBeforeLookingAtThem) {
  for (const std::string path : {R"(\\.\PhysicalDrive0)", R"(\\?\GLOBALROOT\Device\Null)", "//./nul"}) {
    const auto checked = check_item_to_reveal(fs::path(path), path);
    ASSERT_FALSE(checked.has_value()) << path;
    EXPECT_EQ(checked.error(), "a device path cannot be shown: " + path);
  }
}
#endif

}  // namespace
