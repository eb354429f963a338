// Cases of the child-process runner that only POSIX systems have.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include "../support/process_fixture.hpp"

namespace {

using namespace tessaly::testing_support;

class PosixProcessTest : public ProcessFixture {};

TEST_F(PosixProcessTest, AChildKilledByASignalIsAFailedRun) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdout", "partial");
  write_file(bin / "default.signal", "");
  const auto result = run("probe");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_code, 128u + 9u);
  EXPECT_EQ(result->stdout_bytes, "partial");
}

TEST_F(PosixProcessTest, AFileWithoutTheExecuteBitIsSkipped) {
  TempDir second;
  const ScopedEnv two_dirs("PATH", path_list({bin.path().string(), second.path().string()}));
  write_file(bin / "probe", "not executable");
  install_fake(second.path(), "probe");
  ASSERT_TRUE(run("probe"));
  EXPECT_EQ(recorded_runs(second.path(), "probe").size(), 1u);
}

}  // namespace
