// The tray icons' files: made only inside a private folder of their own,
// never through a link planted by someone else, and all gone afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/tray_files_gtk.hpp"
#include "shell/services/tray/tray_service.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using tessaly::shell::check_tray_temp_dir_owner;
using tessaly::shell::gtk::TrayIconFiles;
using tessaly::testing_support::read_file;
using tessaly::testing_support::TempDir;
using tessaly::testing_support::write_file;

constexpr std::string_view kPng = "\x89PNG picture";

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  std::ranges::sort(found);
  return found;
}

TEST(TrayIconFiles, WritesIntoAPrivateFolderAndNeverThroughPlantedLinks) {
  const TempDir parent;
  const TempDir elsewhere;
  const fs::path victim = elsewhere / "victim";
  write_file(victim, "precious");
  // Links at the names icon files once had, and at names a private folder
  // might be given.
  for (int n = 1; n <= 4; ++n) {
    fs::create_symlink(victim, parent / ("tessaly-tray-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".png"));
  }
  fs::create_directory_symlink(elsewhere.path(), parent / "tessaly-tray-link");
  const std::vector<fs::path> planted = entries(parent.path());

  {
    TrayIconFiles files;
    std::vector<std::string> written;
    for (int n = 0; n < 3; ++n) {
      auto path = files.write(parent.path().string(), true, kPng);
      ASSERT_TRUE(path) << path.error();
      written.push_back(*path);
    }
    const fs::path folder = fs::path(written[0]).parent_path();
    EXPECT_EQ(folder.parent_path(), parent.path());
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    for (const std::string& path : written) {
      EXPECT_EQ(fs::path(path).parent_path(), folder);
      ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
      EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
      EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
      EXPECT_EQ(read_file(path), kPng);
    }
    EXPECT_NE(written[0], written[1]) << "every picture gets a new name";

    // A replaced picture's file goes; the folder stays while a file is left.
    files.remove(written[0]);
    EXPECT_FALSE(fs::exists(written[0]));
    files.remove(written[1]);
    EXPECT_TRUE(fs::exists(folder));
    files.remove(written[2]);
    EXPECT_FALSE(fs::exists(folder)) << "the folder goes with its last file";

    // Files still there when the owner goes go with it.
    ASSERT_TRUE(files.write(parent.path().string(), true, kPng));
    ASSERT_TRUE(files.write(elsewhere.path().string(), false, kPng));
  }
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_EQ(entries(parent.path()), planted);
  EXPECT_EQ(entries(elsewhere.path()), std::vector<fs::path>{victim});
}

TEST(TrayIconFiles, RefusesAPageFolderThatIsNotTheUsersOwn) {
  const TempDir scratch;
  write_file(scratch / "file", "x");
  fs::create_directory_symlink(scratch.path(), scratch / "link");
  struct Case {
    std::string path;
    std::string error;
  };
  std::vector<Case> cases = {
      {(scratch / "link").string(), "the folder is a symbolic link"},
      {(scratch / "link").string() + "/", "the folder is a symbolic link"},
      {(scratch / "file").string(), "the path is not a folder"},
      {(scratch / "missing").string(), "the folder cannot be read (lstat: No such file or directory, errno 2)"},
  };
  // Someone else's folder: the root folder, or when the tests run as root,
  // one given to another user.
  std::string foreign = "/";
  if (::geteuid() == 0) {
    fs::create_directory(scratch / "foreign");
    foreign = (scratch / "foreign").string();
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }
  cases.push_back({foreign, "the folder is not owned by this user"});
  TrayIconFiles files;
  for (const Case& c : cases) {
    const auto checked = check_tray_temp_dir_owner(c.path);
    ASSERT_FALSE(checked) << c.path;
    EXPECT_EQ(checked.error(), c.error) << c.path;
    // Checked again when the file is written: the folder may have changed
    // since the page named it.
    const auto written = files.write(c.path, true, kPng);
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error(), "the tray icon's folder " + c.path + " is refused: " + c.error);
  }
  EXPECT_TRUE(check_tray_temp_dir_owner(scratch.path().string()));
  EXPECT_EQ(entries(scratch.path()).size(), ::geteuid() == 0 ? 3u : 2u) << "nothing made beside the refused folders";
  if (::geteuid() == 0) {
    EXPECT_TRUE(fs::is_empty(foreign)) << "nothing made in the refused folder";
  }
}

}  // namespace
