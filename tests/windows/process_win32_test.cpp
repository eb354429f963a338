// Cases of the child-process runner that only Windows has: the system
// folders in the search, quoted PATH entries, .exe files only, and exit
// codes of all 32 bits. The cases every platform shares are in
// ../integration/process_test.cpp.
#include "platform/process.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "../support/process_fixture.hpp"

namespace {

using namespace tessaly::testing_support;
using tessaly::platform::find_program;

fs::path system_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  buffer.resize(::GetSystemDirectoryW(buffer.data(), MAX_PATH));
  return buffer;
}

fs::path windows_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  buffer.resize(::GetWindowsDirectoryW(buffer.data(), MAX_PATH));
  return buffer;
}

class Win32ProcessTest : public ProcessFixture {};

TEST_F(Win32ProcessTest, SystemFolderComesBeforePathAndQuotedEntriesCount) {
  TempDir first;
  install_fake(first.path(), "probe");
  // A quoted entry is still an entry.
  const ScopedEnv quoted("PATH", ";relative;\"" + first.path().string() + "\"");
  EXPECT_TRUE(same_file(find_program("probe").value_or(""), first / "probe.exe"));

  // cmd.exe lives in the system folder, which comes before PATH.
  install_fake(first.path(), "cmd");
  EXPECT_TRUE(same_file(find_program("cmd").value_or(""), system_directory() / "cmd.exe"));
}

TEST_F(Win32ProcessTest, WindowsFolderComesAfterTheSystemFolder) {
  const ScopedEnv empty("PATH", "");
  // A program that the Windows folder holds and the system folder does not.
  const char* only_in_windows = nullptr;
  for (const char* name : {"explorer", "regedit", "hh", "winhlp32"}) {
    const std::string file = std::string(name) + ".exe";
    if (fs::exists(windows_directory() / file) && !fs::exists(system_directory() / file)) {
      only_in_windows = name;
      break;
    }
  }
  if (only_in_windows == nullptr) GTEST_SKIP() << "no program found only in the Windows folder";
  EXPECT_TRUE(same_file(find_program(only_in_windows).value_or(""),
                        windows_directory() / (std::string(only_in_windows) + ".exe")));
}

TEST_F(Win32ProcessTest, OnlyExeFilesNamedBarelyAreFound) {
  // Scripts under the name never run, and neither does a folder called like the program.
  write_file(bin / "node.bat", "@echo ran > ran.txt\r\n");
  write_file(bin / "node.cmd", "@echo ran > ran.txt\r\n");
  write_file(bin / "node", "not a program");
  fs::create_directories(bin / "folder.exe");
  for (const char* name : {"node", "folder", "node.bat", "node.cmd", "", "sub\\probe", "sub/probe", "C:probe"}) {
    EXPECT_EQ(find_program(name), std::nullopt) << name;
  }
  const auto result = run("node", {"x"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "program not found");
  EXPECT_FALSE(fs::exists(work / "ran.txt"));
  EXPECT_FALSE(fs::exists(bin / "ran.txt"));
}

TEST_F(Win32ProcessTest, ExitCodesKeepAll32Bits) {
  install_fake(bin.path(), "probe");
  // 0xC0000005 is how Windows reports an access violation.
  for (const std::uint32_t code : {256u, 0xC0000005u}) {
    write_file(bin / "default.exit", std::to_string(static_cast<std::int32_t>(code)));
    const auto result = run("probe");
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->exit_code, code);
  }
}

}  // namespace
