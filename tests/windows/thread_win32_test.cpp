// run_on_thread on Windows: the body runs on a thread of its own whose stack
// reservation is the size asked for, and the call returns after it.
#include "platform/thread.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

namespace {

using tessaly::platform::run_on_thread;

struct ThreadFacts {
  DWORD thread_id = 0;
  ULONG_PTR stack_low = 0;
  ULONG_PTR stack_high = 0;
  bool finished = false;
};

ThreadFacts run_and_look(std::size_t stack_bytes) {
  ThreadFacts facts;
  const auto started = run_on_thread(stack_bytes, [&]() noexcept {
    facts.thread_id = ::GetCurrentThreadId();
    ::GetCurrentThreadStackLimits(&facts.stack_low, &facts.stack_high);
    // Still running slowly when a caller that did not wait would read facts.
    ::Sleep(50);
    facts.finished = true;
  });
  EXPECT_TRUE(started) << started.error();
  return facts;
}

TEST(RunOnThread, TheStackReservationIsTheSizeAskedFor) {
  for (const std::size_t mebibytes : {8u, 1u, 32u}) {
    const ThreadFacts facts = run_and_look(mebibytes << 20);
    EXPECT_TRUE(facts.finished) << "returned before the body ended";
    EXPECT_NE(facts.thread_id, ::GetCurrentThreadId());
    EXPECT_EQ(facts.stack_high - facts.stack_low, mebibytes << 20) << mebibytes << " MiB asked";
  }
}

TEST(RunOnThread, AThreadTheSystemCannotCreateIsDescribedAndTheBodyNeverRuns) {
  // No address space holds a stack of 2^62 bytes.
  bool ran = false;
  const auto started = run_on_thread(std::size_t{1} << 62, [&]() noexcept { ran = true; });
  ASSERT_FALSE(started);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(std::regex_match(started.error(), std::regex(R"([^\r\n]*[^\s] \(os error [1-9]\d*\))")))
      << started.error();
}

}  // namespace
