// The POSIX child-process runner against real programs: the fake child
// installed under chosen names in temporary folders.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/test_env.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaly::testing_support;
using tessaly::platform::run_captured;

class ProcessTest : public ::testing::Test {
 protected:
  TempDir bin;
  TempDir work;
  ScopedEnv path{"PATH", bin.path().string()};
  ScopedCwd cwd{work.path()};

  auto run(const std::string& program, std::vector<std::string> arguments = {}) {
    return run_captured({.program = program, .arguments = std::move(arguments)});
  }
};

TEST_F(ProcessTest, EachArgumentArrivesWholeWithoutAShell) {
  install_fake(bin.path(), "probe");
  const std::vector<std::string> arguments = {
      "two words", "", "\"quoted\"", "trailing\\", "line\nbreak", "$HOME", "*", "; rm -rf x", "Gr\xC3\xBC\xC3\x9F"};
  const auto result = run("probe", arguments);
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_EQ(result->exit_code, 0u);
  EXPECT_EQ(recorded_runs(bin.path(), "probe"), (std::vector<std::vector<std::string>>{arguments}));
}

TEST_F(ProcessTest, ExitCodesAndBothStreamsComeBackAsWritten) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdout", "out \xFF bytes\n");
  write_file(bin / "default.stderr", "err bytes");
  for (const std::uint32_t code : {0u, 1u, 2u, 255u}) {
    write_file(bin / "default.exit", std::to_string(code));
    const auto result = run("probe");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_code, code);
    EXPECT_EQ(result->stdout_bytes, "out \xFF bytes\n");  // bytes, not yet decoded
    EXPECT_EQ(result->stderr_bytes, "err bytes");
  }
}

TEST_F(ProcessTest, BothPipesFilledAtOnceNeitherStallNorLoseAByte) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.flood", "100");
  const auto result = run("probe");
  ASSERT_TRUE(result);
  constexpr std::size_t kSize = 100u << 20;
  ASSERT_EQ(result->stdout_bytes.size(), kSize);
  ASSERT_EQ(result->stderr_bytes.size(), kSize);
  for (const std::string* stream : {&result->stdout_bytes, &result->stderr_bytes}) {
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kSize; i += 4093) {
      wrong += (*stream)[i] != static_cast<char>('a' + (i % (64 * 1024)) % 26);
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(ProcessTest, AChildKilledByASignalIsAFailedRun) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdout", "partial");
  write_file(bin / "default.signal", "");
  const auto result = run("probe");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_code, 128u + 9u);
  EXPECT_EQ(result->stdout_bytes, "partial");
}

TEST_F(ProcessTest, StandardInputIsAlreadyAtItsEnd) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdin", "");
  const auto result = run("probe");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stdout_bytes, "stdin bytes: 0\n");
}

TEST_F(ProcessTest, TheCurrentDirectoryIsNeverSearched) {
  install_fake(work.path(), "probe");
  // Empty and relative PATH entries would mean the current directory.
  ScopedEnv relative_path{"PATH", ":.:" + std::string("./") + ":probe-dir:" + bin.path().string()};
  fs::create_directory(work / "probe-dir");
  install_fake(work / "probe-dir", "probe");
  const auto result = run("probe");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "program not found");
  EXPECT_TRUE(recorded_runs(work.path(), "probe").empty());
}

TEST_F(ProcessTest, SearchSkipsWhatCannotBeRunAndTakesTheFirstThatCan) {
  TempDir second;
  ScopedEnv two_dirs{"PATH", bin.path().string() + ":" + second.path().string()};
  write_file(bin / "probe", "not executable");  // no exec bit
  fs::create_directory(bin / "other");          // a directory of that name
  install_fake(second.path(), "probe");
  install_fake(second.path(), "other");
  ASSERT_TRUE(run("probe"));
  ASSERT_TRUE(run("other", {"x"}));
  EXPECT_EQ(recorded_runs(second.path(), "probe").size(), 1u);
  EXPECT_EQ(recorded_runs(second.path(), "other"), (std::vector<std::vector<std::string>>{{"x"}}));
  EXPECT_FALSE(run("missing"));
  EXPECT_FALSE(run("second/probe"));  // names with a directory are not programs we look up
}

TEST_F(ProcessTest, AStartTheSystemRefusesIsReportedWithItsCode) {
  write_file(bin / "probe", "\x7f" "ELF garbage");
  fs::permissions(bin / "probe", fs::perms::owner_all);
  const auto result = run("probe");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "Exec format error (os error 8)");
}

TEST_F(ProcessTest, AnArgumentWithANulIsRefusedRatherThanCutShort) {
  install_fake(bin.path(), "probe");
  const auto result = run("probe", {"/repo", std::string("/safe\0/../elsewhere", 19)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "Invalid argument (os error 22)");
  EXPECT_TRUE(recorded_runs(bin.path(), "probe").empty());
}

TEST_F(ProcessTest, NoDescriptorOutlivesARun) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdout", "x");
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  ASSERT_TRUE(run("probe"));  // warm up anything the runtime opens once
  const auto before = open_descriptors();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(run("probe"));
  ASSERT_FALSE(run("missing"));
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
