// Arguments survive the trip through one Windows command line: what the
// child's C runtime parses is exactly what the host passed, for the hard
// cases and for seeded random argument lists.
#include "platform/process.hpp"
#include "platform/windows_command_line.hpp"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <random>

#include "support/test_env.hpp"
#include "platform/win32_support.hpp"

namespace {

using namespace tessaly::testing_support;
using tessaly::platform::win32::to_utf8;
using tessaly::platform::win32::to_wide;
using Arguments = std::vector<std::string>;

const Arguments kHardCases = {
    "",
    "plain",
    "two words",
    "tab\there",
    "  ",
    "trailing\\",
    "trailing space \\",
    "two trailing\\\\",
    "\\\\server\\share\\",
    "C:\\Program Files\\Tessaly\\",
    "say \"hi\"",
    "\"",
    "\"\"",
    "\\\"",
    "a\\\\\"b",
    "\\\\",
    "back\\slash",
    "line\nfeed",
    "vertical\vtab",
    "Gr\xC3\xBC\xC3\x9F \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80",
    "%PATH% ^& | < > ! $HOME",
    "*.txt",
    "?",
    "--json",
};

// Parses `command_line` as Windows does for a new process's argv, dropping argv[0].
Arguments parse_with_system(const std::string& command_line) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(to_wide(command_line).c_str(), &count);
  Arguments parsed;
  if (argv == nullptr) return parsed;
  for (int i = 1; i < count; ++i) parsed.push_back(to_utf8(argv[i]));
  ::LocalFree(argv);
  return parsed;
}

// Random arguments from the characters that matter to the quoting rules,
// with non-ASCII text (a surrogate pair included) among them.
class ArgumentGenerator {
 public:
  explicit ArgumentGenerator(std::uint32_t seed) : random_(seed) {}

  Arguments next_list() {
    Arguments list(pick(0, 6));
    for (std::string& argument : list) argument = next_argument();
    return list;
  }

 private:
  std::string next_argument() {
    static constexpr std::array<std::string_view, 9> kSpecial = {
        " ", "\t", "\"", "\\", "\\\\", "\xC3\xA9", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80", "\xC2\xA0"};
    std::string argument;
    const std::size_t length = pick(0, 12);
    for (std::size_t i = 0; i < length; ++i) {
      if (pick(0, 1) == 0) {
        argument.append(kSpecial[pick(0, kSpecial.size() - 1)]);
      } else {
        argument.push_back(static_cast<char>(pick(0x21, 0x7E)));
      }
    }
    return argument;
  }

  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }

  std::mt19937 random_;
};

constexpr std::uint32_t kSeed = 0x7E55A1;

class RoundTripTest : public ::testing::Test {
 protected:
  TempDir bin;
  ScopedEnv path{"PATH", bin.path().string()};

  void SetUp() override { install_fake(bin.path(), "echo"); }

  // Runs the fake child once per list and returns what it recorded.
  std::vector<Arguments> through_processes(const std::vector<Arguments>& lists) {
    for (const Arguments& list : lists) {
      tessaly::platform::LaunchOptions options;
      options.program = "echo";
      options.arguments = list;
      const auto result = tessaly::platform::run_captured(options);
      EXPECT_TRUE(result) << result.error().description;
    }
    return recorded_runs(bin.path(), "echo");
  }
};

TEST_F(RoundTripTest, HardCasesReachTheChildWhole) {
  // All of them in one run, then a list that ends with an empty argument,
  // and one that is empty.
  const std::vector<Arguments> lists = {kHardCases, {"last is empty", ""}, {}};
  EXPECT_EQ(through_processes(lists), lists);
}

TEST_F(RoundTripTest, RandomListsMatchTheSystemParser) {
  ArgumentGenerator generator(kSeed);
  for (int i = 0; i < 5000; ++i) {
    const Arguments list = generator.next_list();
    const std::string line = tessaly::platform::build_windows_command_line("probe", list);
    ASSERT_EQ(parse_with_system(line), list) << "seed " << kSeed << ", list " << i << ": " << line;
  }
}

TEST_F(RoundTripTest, RandomListsReachTheChildWhole) {
  // Starting a process is slow (a windowless console comes with each): each
  // run carries a batch of lists, one after the other, which tests the same
  // boundaries.
  constexpr std::size_t kRuns = 40;
  constexpr std::size_t kListsPerRun = 12;
  ArgumentGenerator generator(kSeed + 1);
  std::vector<Arguments> batches(kRuns);
  for (Arguments& batch : batches) {
    for (std::size_t i = 0; i < kListsPerRun; ++i) {
      const Arguments list = generator.next_list();
      batch.insert(batch.end(), list.begin(), list.end());
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const std::vector<Arguments> received = through_processes(batches);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(received.size(), batches.size());
  for (std::size_t i = 0; i < batches.size(); ++i) {
    ASSERT_EQ(received[i], batches[i]) << "seed " << kSeed + 1 << ", run " << i;
  }
  std::printf("[ figure ] %zu child processes in %.2f s\n", kRuns, took.count());
}

}  // namespace
