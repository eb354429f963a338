// The child-process runner against real programs, on every platform: the
// fake child installed under chosen names in temporary folders. Cases that
// only one OS has are in process_posix_test.cpp and
// ../windows/process_win32_test.cpp.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>

#include "platform/text.hpp"

#include "support/expected_texts.hpp"
#include "support/moving_store.hpp"
#include "support/process_fixture.hpp"

namespace {

using namespace tessaly::testing_support;
using tessaly::platform::find_program;
using Runs = std::vector<std::vector<std::string>>;

class ProcessTest : public ProcessFixture {};

// One line: a message that ends in a printable character, then the code.
::testing::AssertionResult describes(std::string_view text, const tessaly::expected::OsErrorText& expected) {
  if (expected.exact != nullptr && text != expected.exact) {
    return ::testing::AssertionFailure() << "\"" << text << "\" is not \"" << expected.exact << "\"";
  }
  const std::string suffix = " (os error " + std::to_string(expected.code) + ")";
  const bool form = text.size() > suffix.size() && text.ends_with(suffix) &&
                    text.find_first_of("\r\n") == std::string_view::npos &&
                    std::string_view(" \t").find(text[text.size() - suffix.size() - 1]) == std::string_view::npos;
  if (!form) return ::testing::AssertionFailure() << "\"" << text << "\" is not a message followed by" << suffix;
  return ::testing::AssertionSuccess();
}

TEST_F(ProcessTest, EachArgumentArrivesWholeWithoutAShell) {
  install_fake(bin.path(), "probe");
  const std::vector<std::string> arguments = {
      "two words", "", "\"quoted\"", "trailing\\", "line\nbreak", "$HOME", "*", "; rm -rf x", "Gr\xC3\xBC\xC3\x9F"};
  const auto result = run("probe", arguments);
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_EQ(result->exit_code, 0u);
  EXPECT_EQ(recorded_runs(bin.path(), "probe"), (Runs{arguments}));
}

TEST_F(ProcessTest, ExitCodesAndBothStreamsComeBackAsWritten) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdout", "out \xFF bytes\r\nand \n line\n");
  write_file(bin / "default.stderr", "err bytes");
  for (const std::uint32_t code : {0u, 1u, 2u, 255u}) {
    write_file(bin / "default.exit", std::to_string(code));
    const auto result = run("probe");
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->exit_code, code);
    EXPECT_EQ(result->stdout_bytes, "out \xFF bytes\r\nand \n line\n");  // bytes, line ends untouched
    EXPECT_EQ(result->stderr_bytes, "err bytes");
  }
}

TEST_F(ProcessTest, BothPipesFilledAtOnceNeitherStallNorLoseAByte) {
  install_fake(bin.path(), "probe");
  // Starting and piping are slower under Windows emulation: less there.
  constexpr std::size_t kMebibytes = tessaly::expected::kWindows ? 32 : 100;
  write_file(bin / "default.flood", std::to_string(kMebibytes));
  const auto start = std::chrono::steady_clock::now();
  const auto result = run("probe");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result) << result.error().description;
  constexpr std::size_t kSize = kMebibytes << 20;
  ASSERT_EQ(result->stdout_bytes.size(), kSize);
  ASSERT_EQ(result->stderr_bytes.size(), kSize);
  for (const std::string* bytes : {&result->stdout_bytes, &result->stderr_bytes}) {
    for (std::size_t i = 0; i < kSize; i += 4093) {
      ASSERT_EQ((*bytes)[i], static_cast<char>('a' + i % (64 * 1024) % 26)) << "offset " << i;
    }
  }
  // A figure for the record, not a limit.
  std::printf("[ figure ] %zu MiB on each pipe in %.2f s (%.1f MiB/s in total)\n", kMebibytes, took.count(),
              2.0 * static_cast<double>(kMebibytes) / took.count());
}

TEST_F(ProcessTest, TextOutputIsDecodedWhereverTheReadsSplitIt) {
  install_fake(bin.path(), "probe");
  // Several pipe reads' worth of text whose multi-byte and broken sequences
  // fall on every offset of a read, both streams decoded as they are taken.
  std::string raw;
  const std::string_view kinds[] = {"\xF0\x9F\x98\x80", "\xC3\xA9", "\xE2\x82", "\xFF", "\x80\xBF", "\xF0\x9F\x98"};
  for (std::size_t i = 0; raw.size() < (600u << 10); ++i) {
    raw.append(i % 7, 'a').append(kinds[i % std::size(kinds)]);
  }
  write_file(bin / "default.stdout", raw);
  write_file(bin / "default.stderr", raw);
  auto result = tessaly::platform::run_captured_text({.program = "probe", .arguments = {}});
  ASSERT_TRUE(result) << result.error().description;
  const std::string expected = tessaly::text::decode_utf8_lossy(raw);
  EXPECT_TRUE(std::move(result->stdout_text).join() == expected);
  EXPECT_TRUE(std::move(result->stderr_text).join() == expected);

  // Standard output kept in a store of the caller's instead: the same text,
  // in one part that is the store's block.
  tessaly::platform::RunControl control;
  control.stdout_store = &MovingStore::make;
  auto stored = tessaly::platform::run_captured_text({.program = "probe", .arguments = {}}, control);
  ASSERT_TRUE(stored) << stored.error().description;
  EXPECT_NE(stored->stdout_text.store(), nullptr);
  EXPECT_EQ(stored->stderr_text.store(), nullptr);
  EXPECT_TRUE(std::move(stored->stdout_text).join() == expected);
  EXPECT_TRUE(std::move(stored->stderr_text).join() == expected);

  // A store that cannot be made (no memory file to be had): pieces, as
  // without one.
  control.stdout_store = []() -> std::unique_ptr<tessaly::platform::CaptureStore> { throw std::bad_alloc(); };
  auto unstored = tessaly::platform::run_captured_text({.program = "probe", .arguments = {}}, control);
  ASSERT_TRUE(unstored) << unstored.error().description;
  EXPECT_EQ(unstored->stdout_text.store(), nullptr);
  EXPECT_TRUE(std::move(unstored->stdout_text).join() == expected);
}

// A standard error larger than is held in memory goes on into a temporary
// file past the threshold: the same text, with its part in the file, and
// nothing left in the temporary folder once the text is gone. Asked to hold
// it all, the capture holds the same text in memory.
TEST_F(ProcessTest, ALargeStandardErrorGoesOnIntoAFileAsTheSameText) {
  install_fake(bin.path(), "probe");
  std::string raw = "\xEF\xBB\xBF";
  const std::string_view kinds[] = {"\xF0\x9F\x98\x80", "\xFF", "\xC3\xA9", "\xE2\x82", "\xF0\x9F\x98"};
  for (std::size_t i = 0; raw.size() < tessaly::platform::kStderrHeldInMemory + (2u << 20); ++i) {
    raw.append(i % 11, 'e').append(kinds[i % std::size(kinds)]);
  }
  write_file(bin / "default.stdout", "\n");
  write_file(bin / "default.stderr", raw);
  write_file(bin / "default.exit", "2");
  const std::string expected = tessaly::text::decode_utf8_lossy(raw);
  TempDir temporary;
  ScopedEnv tmpdir{"TMPDIR", temporary.path().string()};
  ScopedEnv tmp{"TMP", temporary.path().string()};
  {
    auto result = tessaly::platform::run_captured_text({.program = "probe", .arguments = {}});
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->exit_code, 2u);
    EXPECT_FALSE(result->stdout_text.has_file_part());
    EXPECT_TRUE(result->stderr_text.has_file_part());
    EXPECT_EQ(result->stderr_text.size(), expected.size());
    EXPECT_TRUE(std::move(result->stderr_text).join() == expected);
  }
  EXPECT_TRUE(fs::is_empty(temporary.path()));

  tessaly::platform::RunControl control;
  control.stderr_held_in_memory = SIZE_MAX;
  auto held = tessaly::platform::run_captured_text({.program = "probe", .arguments = {}}, control);
  ASSERT_TRUE(held) << held.error().description;
  EXPECT_FALSE(held->stderr_text.has_file_part());
  EXPECT_TRUE(std::move(held->stderr_text).join() == expected);
}

TEST_F(ProcessTest, StandardInputIsTheNullDevice) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdin", "");
  const auto result = run("probe");
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_EQ(result->stdout_bytes, "stdin bytes: 0\n");
}

TEST_F(ProcessTest, PathIsSearchedInOrderAndTheCurrentDirectoryNever) {
  TempDir first;
  TempDir second;
  install_fake(first.path(), "probe");
  install_fake(second.path(), "probe");
  install_fake(second.path(), "only_second");
  // Empty and relative PATH entries would mean the current directory.
  install_fake(work.path(), "probe");
  install_fake(work.path(), "only_here");
  install_fake(work / "relative", "only_here");
  const ScopedEnv order("PATH", path_list({"", ".", "./", "relative", first.path().string(),
                                           second.path().string()}));

  EXPECT_TRUE(same_file(find_program("probe").value_or(""), first / executable_file("probe")));
  EXPECT_TRUE(same_file(find_program("only_second").value_or(""), second / executable_file("only_second")));
  EXPECT_EQ(find_program("only_here"), std::nullopt);
  const auto result = run("only_here");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "program not found");
  EXPECT_TRUE(recorded_runs(work.path(), "only_here").empty());
  EXPECT_TRUE(recorded_runs(work / "relative", "only_here").empty());
}

TEST_F(ProcessTest, SearchSkipsFoldersAndLooksUpBareNamesOnly) {
  TempDir second;
  const ScopedEnv two_dirs("PATH", path_list({bin.path().string(), second.path().string()}));
  fs::create_directories(bin / executable_file("other"));  // a folder named like the program
  install_fake(second.path(), "other");
  install_fake(second.path(), "probe");
  ASSERT_TRUE(run("other", {"x"}));
  EXPECT_EQ(recorded_runs(second.path(), "other"), (Runs{{"x"}}));

  for (const char* name : {"missing", "", "second/probe"}) {
    const auto result = run(name);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().description, "program not found") << name;
  }
  EXPECT_TRUE(recorded_runs(second.path(), "probe").empty());
}

TEST_F(ProcessTest, AStartTheSystemRefusesIsReportedWithItsCode) {
  install_broken(bin.path(), "probe");
  const auto result = run("probe");
  ASSERT_FALSE(result);
  EXPECT_TRUE(describes(result.error().description, tessaly::expected::kNotAnExecutable));
}

TEST_F(ProcessTest, AnArgumentWithANulIsRefusedRatherThanCutShort) {
  install_fake(bin.path(), "probe");
  const auto result = run("probe", {"/repo", std::string("/safe\0/../elsewhere", 19)});
  ASSERT_FALSE(result);
  EXPECT_TRUE(describes(result.error().description, tessaly::expected::kInvalidArgument));
  EXPECT_TRUE(recorded_runs(bin.path(), "probe").empty());
}

TEST_F(ProcessTest, NoHandleOutlivesARun) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdout", "some output");
  install_broken(bin.path(), "broken");
  // Windows and its runtime allocate a few handles of their own on first
  // use, and may keep some; a handle left behind by any path of ours would
  // grow the count by one per round instead.
  constexpr std::size_t kRounds = tessaly::expected::kWindows ? 6 : 20;
  constexpr std::size_t kSlack = tessaly::expected::kWindows ? kRounds / 2 - 1 : 0;
  const auto round = [this] {
    EXPECT_TRUE(run("probe"));
    EXPECT_FALSE(run("broken"));
    EXPECT_FALSE(run("missing"));
  };
  round();  // warm up anything the runtime opens once
  const std::size_t before = open_handle_count();
  for (std::size_t i = 0; i < kRounds; ++i) round();
  EXPECT_LE(open_handle_count(), before + kSlack);
}

}  // namespace
