// Cases of the child-process runner that only POSIX systems have.
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "support/process_fixture.hpp"

namespace {

using namespace tessaly::testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs a fake `probe` through the child-process runner and checks how runs end: by a signal, by a
// stop request, with outputs still held open, or with the death of the starting process. Files
// written before the start script the fake; it records process ids, which the helpers poll for and
// then look up in /proc. Runs that must be watched while they last go on another thread or in a
// forked process.
class PosixProcessTest : public ProcessFixture {
 protected:
  // The ids the fake recorded, the child's first, then its grandchild's.
  std::vector<pid_t> pids() const {
    std::vector<pid_t> ids;
    std::istringstream in(read_file(bin / "probe.pids"));
    for (long id = 0; in >> id;) ids.push_back(static_cast<pid_t>(id));
    return ids;
  }
  // The ids appear only once the child is running, hence the polling. After 10 seconds it returns
  // whatever is there, so callers check the size before indexing.
  std::vector<pid_t> wait_for_pids(std::size_t count) const {
    const auto deadline = Clock::now() + 10s;
    while (pids().size() < count && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return pids();
  }
};

// 'R', 'S', 'Z', ... from /proc/PID/stat; 0 once there is no such process.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The program name stands in parentheses and may itself hold spaces or `)`, so the last `)` is
  // the one that counts: in `42 (a) b) S 1` the state is the `S` two places after it.
  const std::size_t paren = line.rfind(')');
  return paren + 2 < line.size() ? line[paren + 2] : 0;
}

// Gone, or a zombie waiting for whoever inherited it.
bool ended(pid_t pid) {
  const char state = process_state(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

// The condition is tested before the clock, so it is evaluated at least once, even with a limit of
// zero.
bool holds_within(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  return holds_within([pid] { return ended(pid); }, limit);
}

TEST_F(PosixProcessTest, AChildKilledByASignalIsAFailedRun) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdout", "partial");
  write_file(bin / "default.signal", "");
  const auto result = run("probe");
  ASSERT_TRUE(result);
  // SIGKILL is 9, so the code is 137; output written before the death is kept.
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

TEST_F(PosixProcessTest, AStopEndsTheChildAndWhatItStartedAndSaysSo) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.grandchild", "30000");
  write_file(bin / "default.sleep", "30000");
  tessaly::platform::ChildStop stop;
  // `run_captured` blocks, so it gets its own thread. `stop` is declared first and so outlives the
  // future, whose destructor waits for the run even when an assertion returns early.
  auto run = std::async(std::launch::async, [&] {
    return tessaly::platform::run_captured({.program = "probe", .arguments = {}}, {.stop = &stop, .progress = {}});
  });
  // Both ids have to be there first, or the stop could come before the grandchild exists.
  const std::vector<pid_t> ids = wait_for_pids(2);
  ASSERT_EQ(ids.size(), 2u);
  const auto asked = Clock::now();
  stop.request();
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  EXPECT_LT(Clock::now() - asked, 1s);
  const auto result = run.get();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->stopped);
  for (const pid_t id : ids) EXPECT_TRUE(ends_within(id, 1000ms)) << id;
}

TEST_F(PosixProcessTest, AStopRequestedBeforeTheStartEndsTheRunAtOnce) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.sleep", "30000");
  tessaly::platform::ChildStop stop;
  // A request holds until `reset`, so it also counts for a run that starts after it.
  stop.request();
  const auto started = Clock::now();
  const auto result = tessaly::platform::run_captured({.program = "probe", .arguments = {}},
                                                      {.stop = &stop, .progress = {}});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->stopped);
  EXPECT_LT(Clock::now() - started, 2s);

  // Withdrawn, the same stop lets the next run end on its own.
  stop.reset();
  write_file(bin / "default.sleep", "0");
  write_file(bin / "default.stdout", "whole");
  const auto next = tessaly::platform::run_captured({.program = "probe", .arguments = {}},
                                                    {.stop = &stop, .progress = {}});
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->stopped);
  EXPECT_EQ(next->stdout_bytes, "whole");
}

// The child's state is compared with 0 instead of asking `ended`, which also accepts the zombie
// this test rules out.
TEST_F(PosixProcessTest, AChildThatExitedIsCollectedWhileAGrandchildHoldsItsOutputs) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.stdout", "report");
  write_file(bin / "default.grandchild", "1500");
  auto running = std::async(std::launch::async, [&] { return run("probe"); });
  const std::vector<pid_t> ids = wait_for_pids(2);
  ASSERT_EQ(ids.size(), 2u);
  // The child exits at once and is collected (no zombie left) while the
  // grandchild keeps both pipes open.
  EXPECT_TRUE(holds_within([&] { return process_state(ids[0]) == 0; }, 1000ms))
      << "the exited child is left a zombie: " << process_state(ids[0]);
  // This has to be checked before `get`, which blocks until the grandchild has let go of the
  // pipes.
  EXPECT_EQ(running.wait_for(0ms), std::future_status::timeout) << "the outputs are read to their ends";
  const auto result = running.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_code, 0u);
  EXPECT_EQ(result->stdout_bytes, "report");
}

TEST_F(PosixProcessTest, ProgressCountsStandardOutputAsItArrives) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.ticks", "4 150");
  std::vector<std::uint64_t> seen;
  const auto result = tessaly::platform::run_captured(
      {.program = "probe", .arguments = {}},
      {.stop = nullptr, .progress = [&](std::uint64_t bytes) { seen.push_back(bytes); }});
  ASSERT_TRUE(result);
  ASSERT_FALSE(seen.empty());
  // Equal neighbours pass as sorted. For 8 bytes in all, counts of 0 and 8 alone would fail the
  // last check, while 2, 4, 8 pass.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), result->stdout_bytes.size());
  // Seen while it ran, not only at the end: some count between none and all.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [&](std::uint64_t bytes) { return bytes > 0 && bytes < result->stdout_bytes.size(); }));
}

TEST_F(PosixProcessTest, AChildDiesWithTheProcessThatStartedIt) {
  install_fake(bin.path(), "probe");
  write_file(bin / "default.sleep", "30000");
  // A host of its own, killed with SIGKILL while its child runs.
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  // `_exit` skips destructors, so the forked copy cannot remove the fixture's folders while the
  // test still uses them.
  if (host == 0) {
    std::thread starter([] { (void)tessaly::platform::run_captured({.program = "probe", .arguments = {}}); });
    starter.join();
    ::_exit(0);
  }
  const std::vector<pid_t> ids = wait_for_pids(1);
  ::kill(host, SIGKILL);
  int status = 0;
  ::waitpid(host, &status, 0);
  // Asserted only after the host is killed and waited for, so a failure here leaves no host
  // behind.
  ASSERT_EQ(ids.size(), 1u);
  // The orphan is not this process's own child and cannot be waited for, so its state is polled
  // and a zombie counts as ended.
  EXPECT_TRUE(ends_within(ids[0], 1000ms));
}

}  // namespace
