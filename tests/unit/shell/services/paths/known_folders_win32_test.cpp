// The known folders as Windows reports them to the test process.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "shell/services/paths/known_folders.hpp"
#include "shell/services/paths/path_rules.hpp"

namespace {

using tessaly::shell::PathStyle;

TEST(KnownFoldersWin32, AreAbsoluteAndTrueOfThisProcess) {
  const auto folders = tessaly::shell::known_folders();
  // These are pointers to the optional members: `*folder` is the optional and `**folder` its text,
  // so the ASSERT below has to come before the text is read.
  for (const auto* folder : {&folders.home, &folders.desktop, &folders.documents, &folders.config,
                             &folders.data, &folders.local_data, &folders.cache, &folders.temp,
                             &folders.executable}) {
    ASSERT_TRUE(folder->has_value());
    EXPECT_TRUE(tessaly::shell::path_is_absolute(**folder, PathStyle::windows)) << **folder;
  }
  EXPECT_FALSE(folders.runtime.has_value());

  wchar_t module[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
  // The folders are UTF-8 text, hence u8path; the narrow path constructor would read them in the
  // process's code page.
  EXPECT_EQ(std::filesystem::path(std::filesystem::u8path(*folders.executable)),
            std::filesystem::path(module).parent_path());
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  // GetTempPathW ends its answer with a backslash, and parent_path takes just that off: `C:\T\` is
  // compared as `C:\T`.
  EXPECT_EQ(std::filesystem::u8path(*folders.temp), std::filesystem::path(temp).parent_path());
}

TEST(KnownFoldersWin32, WorkingFolderIsTheProcesss) {
  ASSERT_TRUE(tessaly::shell::working_folder());
  EXPECT_EQ(std::filesystem::u8path(*tessaly::shell::working_folder()),
            std::filesystem::current_path());
}

}  // namespace
