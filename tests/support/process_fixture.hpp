#pragma once
// The fixture of the process tests: PATH holds one temporary folder, `bin`,
// and the current directory is another, `work`, for each test.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "support/test_env.hpp"

namespace tessaly::testing_support {

class ProcessFixture : public ::testing::Test {
 protected:
  TempDir bin;
  TempDir work;
  ScopedEnv path{"PATH", bin.path().string()};
  ScopedCwd cwd{work.path()};

  static std::expected<platform::CapturedOutput, platform::LaunchError> run(
      const std::string& program, std::vector<std::string> arguments = {}) {
    return platform::run_captured({.program = program, .arguments = std::move(arguments)});
  }

  static bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
  }
};

}  // namespace tessaly::testing_support
