// The Win32 child-process runner against real processes: the fake child
// installed under chosen names in temporary folders put on PATH.
#include "platform/process.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>

#include "win32_test_support.hpp"

namespace {

using namespace tessaly::win32_test;
using tessaly::platform::find_program;
using tessaly::platform::run_captured;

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

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

class Win32ProcessTest : public ::testing::Test {
 protected:
  TempDir bin;
  TempDir work;
  ScopedPath path{bin.path().wstring()};
  ScopedCurrentDirectory cwd{work.path()};

  auto run(const std::string& program, std::vector<std::string> arguments = {}) {
    tessaly::platform::LaunchOptions options;
    options.program = program;
    options.arguments = std::move(arguments);
    return run_captured(options);
  }
};

TEST_F(Win32ProcessTest, SearchGoesThroughSystemFoldersThenPathInOrder) {
  TempDir first;
  TempDir second;
  install_fake(first.path(), "probe");
  install_fake(second.path(), "probe");
  install_fake(second.path(), "only_second");
  // Relative entries, the empty one included, would mean the current
  // directory; a quoted entry is still an entry.
  install_fake(work.path(), "probe");
  install_fake(work.path(), "only_here");
  const ScopedPath order(L";.;relative;\"" + first.path().wstring() + L"\";" + second.path().wstring());

  EXPECT_TRUE(same_file(find_program("probe").value_or(""), first / "probe.exe"));
  EXPECT_TRUE(same_file(find_program("only_second").value_or(""), second / "only_second.exe"));
  EXPECT_EQ(find_program("only_here"), std::nullopt);

  // cmd.exe lives in the system folder, which comes before PATH.
  install_fake(first.path(), "cmd");
  EXPECT_TRUE(same_file(find_program("cmd").value_or(""), system_directory() / "cmd.exe"));
}

TEST_F(Win32ProcessTest, WindowsFolderComesAfterTheSystemFolder) {
  const ScopedPath empty(L"");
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

TEST_F(Win32ProcessTest, ExitCodesAndBothStreamsComeBackAsWritten) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdout", "out \xFF bytes\r\nand \n line\n");
  write_file(bin / "default.stderr", "err bytes");
  // 0xC0000005 is how Windows reports an access violation: all 32 bits count.
  for (const std::uint32_t code : {0u, 1u, 2u, 255u, 256u, 0xC0000005u}) {
    write_file(bin / "default.exit", std::to_string(static_cast<std::int32_t>(code)));
    const auto result = run("probe");
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->exit_code, code);
    EXPECT_EQ(result->stdout_bytes, "out \xFF bytes\r\nand \n line\n");  // bytes, line ends untouched
    EXPECT_EQ(result->stderr_bytes, "err bytes");
  }
}

TEST_F(Win32ProcessTest, StandardInputIsTheNullDevice) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdin", "");
  const auto result = run("probe");
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_EQ(result->stdout_bytes, "stdin bytes: 0\n");
}

TEST_F(Win32ProcessTest, BothPipesFilledAtOnceNeitherStallNorLoseAByte) {
  install_fake(bin.path(), "probe");
  constexpr std::size_t kMebibytes = 32;
  write_file(bin / "default.flood", std::to_string(kMebibytes));
  const auto start = std::chrono::steady_clock::now();
  const auto result = run("probe");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result) << result.error().description;
  constexpr std::size_t kSize = kMebibytes << 20;
  ASSERT_EQ(result->stdout_bytes.size(), kSize);
  ASSERT_EQ(result->stderr_bytes.size(), kSize);
  for (const std::string* bytes : {&result->stdout_bytes, &result->stderr_bytes}) {
    for (std::size_t i = 0; i < kSize; i += 4099) {
      ASSERT_EQ((*bytes)[i], static_cast<char>('a' + i % (64 * 1024) % 26)) << "offset " << i;
    }
  }
  // A figure for the record, not a limit.
  std::printf("[ figure ] %zu MiB on each pipe in %.2f s (%.1f MiB/s in total)\n", kMebibytes, took.count(),
              2.0 * static_cast<double>(kMebibytes) / took.count());
}

TEST_F(Win32ProcessTest, ProgramNotFoundAndSystemFailuresAreDescribed) {
  const auto missing = run("no_such_program_anywhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().description, "program not found");

  // Found, but not a program Windows can start.
  write_file(bin / "broken.exe", "this is not an executable image");
  const auto broken = run("broken");
  ASSERT_FALSE(broken);
  const std::string& text = broken.error().description;
  EXPECT_TRUE(std::regex_match(text, std::regex(R"([^\r\n]+[^\s] \(os error \d+\))"))) << text;
  EXPECT_NE(text.find("(os error 193)"), std::string::npos) << text;  // ERROR_BAD_EXE_FORMAT

  // A NUL inside an argument would cut the command line short.
  install_fake(bin.path(), "probe");
  const auto nul = run("probe", {std::string("a\0b", 3)});
  ASSERT_FALSE(nul);
  EXPECT_NE(nul.error().description.find("(os error 87)"), std::string::npos) << nul.error().description;
  EXPECT_FALSE(fs::exists(bin / "probe.log"));
}

TEST_F(Win32ProcessTest, NoHandleOutlivesARun) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdout", "some output");
  write_file(bin / "broken.exe", "this is not an executable image");
  // The system and the runtime allocate a few handles of their own on first
  // use, and keep them; a handle left behind by any path of ours would grow
  // the count by one per round instead.
  constexpr std::uint32_t kRounds = 6;
  (void)run("probe");
  const std::uint32_t before = open_handle_count();
  for (std::uint32_t i = 0; i < kRounds; ++i) {
    EXPECT_TRUE(run("probe"));
    EXPECT_FALSE(run("broken"));
    EXPECT_FALSE(run("missing"));
  }
  EXPECT_LT(open_handle_count(), before + kRounds / 2);
}

}  // namespace
