// The start-up sequence against a shell that records what it is asked.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/run_application.hpp"

namespace {

using tessaly::CommandCall;
using tessaly::CommandResult;

// Records what start-up asks of the shell, in order.
class RecordingShell final : public tessaly::shell::WindowShell {
 public:
  // The list is borrowed and must outlive the shell. The builders write to the same list through
  // g_events, so the steps of both end up in one order.
  explicit RecordingShell(std::vector<std::string>& events) : events_(events) {}

  void register_link_opener(const tessaly::shell::LinkOpenerSettings& settings) override {
    events_.push_back(settings.intercept_link_clicks ? "link opener, intercepting"
                                                     : "link opener");
  }
  void set_command_handler(tessaly::shell::CommandHandler handler) override {
    events_.push_back("command handler");
    handler_ = std::move(handler);
  }
  std::expected<void, std::string> build(tessaly::ApplicationContext context) override {
    events_.push_back("build for " + context.identity.product_name);
    // The call is recorded before this point, so a refused build still shows in the list.
    if (build_error) return std::unexpected(*build_error);
    return {};
  }
  int run() override {
    events_.push_back("run");
    if (during_run) during_run();
    return 0;
  }
  void post_to_ui_thread(std::function<void()> task) override {
    // The lock lets a thread other than the loop's post. The task is just queued here; it runs
    // when pump_until takes it.
    const std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  void emit_event(std::string_view, const tessaly::Json&) override {}

  // The loop's work: runs what was posted until `done` holds, for up to 10 s.
  bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::vector<std::function<void()>> tasks;
      {
        // The tasks are swapped out under the lock and run after its release. A task that posts
        // another would otherwise lock the same mutex twice and change the vector being walked.
        // What it posts waits for the next round.
        const std::lock_guard lock(mutex_);
        tasks.swap(posted_);
      }
      for (auto& task : tasks) task();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Called inside run(), so a test can act while the loop counts as running; when it returns, the
  // loop has ended.
  std::function<void()> during_run;

  // When set, build() fails with this text.
  std::optional<std::string> build_error;
  tessaly::shell::CommandHandler handler_;

 private:
  std::vector<std::string>& events_;
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
};

// The builders are plain functions without captures, so they reach the test's data through these
// globals. SetUp must point g_events at the current fixture's list before a builder runs.
std::vector<std::string>* g_events = nullptr;
std::thread::id g_builder_thread;

tessaly::ApplicationContext recording_builder() {
  g_builder_thread = std::this_thread::get_id();
  g_events->push_back("context");
  tessaly::ApplicationContext context;
  context.identity.product_name = "Tessaly";
  return context;
}

tessaly::ApplicationContext failing_builder() {
  g_events->push_back("context");
  throw std::runtime_error("not a usable URL (port): http://localhost:99999/");
}

// An int is no std::exception, so it has no what() to report and passes a handler for that type.
tessaly::ApplicationContext builder_throwing_a_non_exception() {
  g_events->push_back("context");
  throw 7;
}

class StartUp : public testing::Test {
 protected:
  // Each test has its own fixture object, so the pointer left by the previous test is stale.
  // Clearing the thread id lets a test see that a builder really ran.
  void SetUp() override {
    g_events = &events_;
    g_builder_thread = {};
  }
  std::vector<std::string> events_;
  std::ostringstream errors_;
};

TEST_F(StartUp, HostIsCompleteBeforeTheContextIsBuiltOnItsOwnThread) {
  RecordingShell shell(events_);
  // The handler set is the command queue: it knows the commands, nothing
  // else, and answers through the loop.
  std::optional<CommandResult> answer;
  std::thread::id answered_on;
  shell.during_run = [&] {
    ASSERT_TRUE(shell.handler_);
    // True means the handler took the command. The answer comes through a posted task, so it is
    // there only after pump_until has run that task on this thread.
    EXPECT_TRUE(shell.handler_(CommandCall{.name = "get_engine_telemetry"}, [&](tessaly::CommandAnswer result) {
      answer = tessaly::to_result(result);
      answered_on = std::this_thread::get_id();
    }));
    EXPECT_TRUE(shell.pump_until([&] { return answer.has_value(); }));
    // A window operation is not one of the handler's commands, so it is turned down with false.
    EXPECT_FALSE(shell.handler_(CommandCall{.name = "window.minimize"}, [](tessaly::CommandAnswer) {}));
  };
  EXPECT_EQ(tessaly::start_application(shell, &recording_builder, errors_), 0);
  EXPECT_EQ(events_, (std::vector<std::string>{"link opener, intercepting", "command handler",
                                               "context", "build for Tessaly", "run"}));
  // A default id would mean the builder never ran; the next check rules out the calling thread.
  EXPECT_NE(g_builder_thread, std::thread::id{});
  EXPECT_NE(g_builder_thread, std::this_thread::get_id());
  EXPECT_EQ(errors_.str(), "");
  // Checks two things: that an answer came, and that it holds a value rather than an error.
  EXPECT_TRUE(answer && *answer);
  EXPECT_EQ(answered_on, std::this_thread::get_id()) << "answered on the loop's thread";

  // Once the loop has ended, a command is still answered, and runs nothing.
  std::optional<CommandResult> late;
  EXPECT_TRUE(shell.handler_(CommandCall{.name = "execute_scan"},
                             [&](tessaly::CommandAnswer result) { late = tessaly::to_result(result); }));
  // Nothing pumps the queue any more, so the refusal has to be there by the time the handler
  // returns.
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(*late, CommandResult(std::unexpected(std::string(
                       "Command execute_scan not run: the application is closing"))));
}

TEST_F(StartUp, FailingBuilderEndsWith101BeforeTheShellIsBuilt) {
  RecordingShell shell(events_);
  EXPECT_EQ(tessaly::start_application(shell, &failing_builder, errors_), 101);
  // The list ends at "context": neither build nor run was reached.
  EXPECT_EQ(events_,
            (std::vector<std::string>{"link opener, intercepting", "command handler", "context"}));
  EXPECT_EQ(errors_.str(),
            "not a usable URL (port): http://localhost:99999/\n"
            "failed to create the application context\n");

  // A second stream keeps the text of the first failure out of this comparison.
  std::ostringstream other;
  EXPECT_EQ(tessaly::start_application(shell, &builder_throwing_a_non_exception, other), 101);
  EXPECT_EQ(other.str(),
            "the application context builder failed with an unknown error\n"
            "failed to create the application context\n");
}

TEST_F(StartUp, ShellThatCannotStartEndsWith101) {
  RecordingShell shell(events_);
  shell.build_error = "cannot open display: :99";
  EXPECT_EQ(tessaly::start_application(shell, &recording_builder, errors_), 101);
  // "run" would come after this entry, so the loop was not started.
  EXPECT_EQ(events_.back(), "build for Tessaly");
  EXPECT_EQ(errors_.str(), "error while running Tessaly desktop application: cannot open display: :99\n");
}

}  // namespace
