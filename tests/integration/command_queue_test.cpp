// The command queue with a real worker, a fake `node` and `zenity`, and a
// stand-in for the UI loop that the test thread pumps: order, answers on the
// UI thread, cancel, progress events and shutdown.
#include "core/command_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/process_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaly::testing_support;
using namespace std::chrono_literals;
using tessaly::CommandCall;
using tessaly::Json;
using Clock = std::chrono::steady_clock;

// The UI thread: runs what the queue posts, when the test pumps it.
class UiLoop {
 public:
  void post(std::function<void()> task) {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }
  // Runs posted tasks until `done` holds; false when it did not within `limit`.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10000ms) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }
  // Waits, without running anything, until a task has been posted.
  bool wait_for_task(std::chrono::milliseconds limit = 10000ms) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, limit, [this] { return !tasks_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// One answer as it reached the callback, under the label the test gave its call, so that the order
// of answers can be compared with the order of calls.
struct Answer {
  std::string label;
  std::string text;  // "ok:..." or "err:..."
  // Taken inside the callback, to be compared with the thread that pumps the loop.
  std::thread::id thread;
};

// PATH holds only `bin`, where the fakes are; the working folder is `work`.
class CommandQueueTest : public ProcessFixture {
 protected:
  // The loop and both vectors are declared before `queue` because members are destroyed in reverse
  // order: the queue goes first, while everything its callbacks refer to still exists.
  UiLoop ui;
  // Neither vector has a lock. The tests read them on the thread that pumps `ui`, so answers and
  // events have to be delivered there too.
  std::vector<Answer> answers;
  std::vector<Json> events;
  tessaly::CommandQueue queue{tessaly::CommandHost{
      .post = [this](std::function<void()> task) { ui.post(std::move(task)); },
      .emit =
          [this](std::string_view name, const Json& payload) {
            EXPECT_EQ(name, "tessaly://engine-run");
            events.push_back(payload);
          },
  }};

  void SetUp() override {
    install_fake(bin.path(), "node");
    // The folder dialog of either platform.
    install_fake(bin.path(), "zenity");
    install_fake(bin.path(), "powershell");
  }

  // Sends one call and returns without pumping; `answered` does the waiting. The label is captured
  // by value because the callback can outlive this function. A refused call fails the assertion,
  // which leaves this helper but not the test that called it.
  void call(const std::string& label, const std::string& name, Json arguments = Json::object()) {
    const bool taken = queue.dispatch(CommandCall{.name = name, .payload = std::move(arguments)},
                                      [this, label](tessaly::CommandAnswer answer) {
                                        const auto result = tessaly::to_result(answer);
                                        // A result is kept as JSON text, so a string has its
                                        // quotes (`ok:"report"`), while an error is kept as the
                                        // bare message.
                                        answers.push_back(
                                            {label, result ? "ok:" + result->dump() : "err:" + result.error(),
                                             std::this_thread::get_id()});
                                      });
    ASSERT_TRUE(taken) << name;
  }
  void scan(const std::string& label) { call(label, "execute_scan", Json{{"workspacePath", "/w"}}); }
  void clean(const std::string& label) { call(label, "execute_clean", Json{{"workspacePath", "/w"}}); }

  // `count` is the total since the test began, not the number of new answers: a test waits for 1
  // and later for 2.
  bool answered(std::size_t count, std::chrono::milliseconds limit = 10000ms) {
    return ui.run_until([&] { return answers.size() >= count; }, limit);
  }
  // Looks through all events so far, so one that came earlier satisfies it at once. It cannot wait
  // for a second event of the same phase and state.
  bool event_seen(const std::string& phase, const std::string& state) {
    return ui.run_until([&] {
      for (const Json& event : events) {
        if (event["phase"] == phase && event["state"] == state) return true;
      }
      return false;
    });
  }
  // Whether a cancel now answers true (the UI thread asks; it answers at once).
  bool cancel() {
    std::optional<std::string> told;
    // The callback refers to a local, which works because the answer comes inside `dispatch`;
    // nothing is pumped here.
    EXPECT_TRUE(queue.dispatch(CommandCall{.name = "cancel_engine_run"},
                               [&](tessaly::CommandAnswer answer) { told = tessaly::to_result(answer)->dump(); }));
    EXPECT_TRUE(told.has_value()) << "cancel_engine_run is answered at once";
    return told == "true";
  }
  // The mode is the second argument of each recorded run, after the bundle path: "clean" or
  // "scan". The list shows which engine phases were really started, and in what order.
  std::vector<std::string> modes_run() const {
    std::vector<std::string> modes;
    for (const auto& run : recorded_runs(bin.path(), "node")) modes.push_back(run.at(1));
    return modes;
  }
};

TEST_F(CommandQueueTest, AnswersComeOnTheUiThreadInTheOrderOfTheCalls) {
  write_file(bin / "scan.stdout", "report");
  // The first scan is slow so that it is still running when the quicker calls are made. They then
  // have to wait their turn, which makes the order of answers meaningful.
  write_file(bin / "scan.sleep", "300");
  write_file(bin / "default.stdout", "/picked\n");
  scan("first scan");
  call("telemetry", "get_engine_telemetry");
  call("folder", "select_folder");
  scan("second scan");
  // Bad arguments do not jump the queue: the call is taken like the others and its error is the
  // fifth answer, after the second scan.
  call("argument error", "execute_clean", Json{{"workspacePath", 42}});
  // An unknown name is refused by the return value alone. Six calls are made, but five answers are
  // expected.
  EXPECT_FALSE(queue.dispatch(CommandCall{.name = "format_disk"}, [](tessaly::CommandAnswer) {}));
  // Nothing is answered on the worker: without the UI loop, nothing arrives.
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(answers.empty());

  ASSERT_TRUE(answered(5));
  std::vector<std::string> labels;
  for (const Answer& answer : answers) {
    labels.push_back(answer.label);
    EXPECT_EQ(answer.thread, std::this_thread::get_id()) << answer.label;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"first scan", "telemetry", "folder", "second scan", "argument error"}));
  EXPECT_EQ(answers[0].text, "ok:\"report\"");
  EXPECT_EQ(answers[2].text, "ok:\"/picked\"");
  EXPECT_EQ(answers[4].text,
            "err:invalid args `workspacePath` for command `execute_clean`: invalid type: integer `42`, "
            "expected a string");
}

// The telemetry takes no time, so with nothing ahead of it the UI thread
// answers it before dispatch returns; with anything ahead (a job running, or
// an answer the worker has handed over and the UI loop has not run yet) it
// waits its turn like any command.
TEST_F(CommandQueueTest, TheTelemetryIsAnsweredAtOnceOnlyWhenNothingIsAheadOfIt) {
  call("at once", "get_engine_telemetry");
  ASSERT_EQ(answers.size(), 1u) << "answered before dispatch returned";
  EXPECT_EQ(answers[0].text.rfind("ok:{\"version\":", 0), 0u) << answers[0].text;

  // Its answer handed over but not sent: the folder is still ahead.
  write_file(bin / "default.stdout", "/picked\n");
  call("folder", "select_folder");
  ASSERT_TRUE(ui.wait_for_task());
  call("behind the folder's answer", "get_engine_telemetry");
  EXPECT_EQ(answers.size(), 1u);

  // A scan running: ahead too.
  write_file(bin / "scan.stdout", "report");
  write_file(bin / "scan.sleep", "300");
  scan("scan");
  call("behind the scan", "get_engine_telemetry");
  ASSERT_TRUE(answered(5));
  std::vector<std::string> labels;
  for (const Answer& answer : answers) labels.push_back(answer.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"at once", "folder", "behind the folder's answer", "scan",
                                              "behind the scan"}));

  // All answered: at once again.
  ASSERT_TRUE(ui.run_until([] { return true; }));
  call("after", "get_engine_telemetry");
  EXPECT_EQ(answers.size(), 6u);
}

TEST_F(CommandQueueTest, ACancelEndsTheScanAndTheCallsBehindItStillRun) {
  EXPECT_FALSE(cancel()) << "nothing runs yet";
  write_file(bin / "scan.sleep", "30000");
  scan("cancelled");
  call("telemetry", "get_engine_telemetry");
  // The scan has to be running before the cancel is asked; with nothing running, `cancel` answers
  // false, as checked above.
  ASSERT_TRUE(event_seen("scan", "started"));
  const auto asked = Clock::now();
  EXPECT_TRUE(cancel());
  ASSERT_TRUE(answered(1, 5000ms));
  // The five seconds above only keep a hang short; this is the real limit. A scan left to sleep to
  // its end would take far longer than one second.
  EXPECT_LT(Clock::now() - asked, 1s);
  EXPECT_EQ(answers[0].text, "err:Scan error: cancelled");
  ASSERT_TRUE(answered(2));
  EXPECT_EQ(answers[1].label, "telemetry");
  // `rfind` from position 0 tests the beginning of the text, so the rest of the telemetry is left
  // open here.
  EXPECT_EQ(answers[1].text.rfind("ok:{\"version\":", 0), 0u) << answers[1].text;
  EXPECT_FALSE(cancel()) << "nothing runs any more";
}

TEST_F(CommandQueueTest, ACancelDuringACleanLetsItFinishAndSkipsTheScan) {
  // Three steps, each of which adds a line to `clean.marker`. The cancel comes while they are
  // under way, so three lines at the end prove that the clean was not cut short.
  write_file(bin / "clean.steps", "3 200");
  write_file(bin / "scan.stdout", "report");
  clean("clean");
  ASSERT_TRUE(event_seen("clean", "started"));
  EXPECT_TRUE(cancel());
  ASSERT_TRUE(answered(1));
  EXPECT_EQ(answers[0].text, "err:Clean error: cancelled");
  EXPECT_EQ(read_file(bin / "clean.marker"), "step 1\nstep 2\nstep 3\n");
  // One run in the list: the scan that normally follows a clean was skipped.
  EXPECT_EQ(modes_run(), (std::vector<std::string>{"clean"}));

  // Cancelled while its scan runs, a clean's scan is ended like any scan.
  write_file(bin / "scan.sleep", "30000");
  clean("clean with a long scan");
  // This waits for a new event although `event_seen` looks at old ones too: the first clean was
  // cancelled before its scan, so no "scan started" exists yet.
  ASSERT_TRUE(event_seen("scan", "started"));
  EXPECT_TRUE(cancel());
  ASSERT_TRUE(answered(2, 5000ms));
  // The error is named after the command, not the phase: it was the scan that was ended, yet the
  // text says "Clean error".
  EXPECT_EQ(answers[1].text, "err:Clean error: cancelled");
}

TEST_F(CommandQueueTest, EngineRunEventsFollowEachPhase) {
  write_file(bin / "clean.stdout", "cleaned\n");
  write_file(bin / "scan.ticks", "8 150");
  clean("clean");
  ASSERT_TRUE(answered(1));
  ASSERT_TRUE(ui.run_until([] { return true; }));

  std::vector<std::string> sequence;
  std::uint64_t last_bytes = 0;
  std::int64_t last_elapsed = -1;
  std::size_t running = 0;
  for (const Json& event : events) {
    EXPECT_EQ(event["command"], "execute_clean");
    const std::string state = event["state"];
    const std::string step = event["phase"].get<std::string>() + " " + state;
    if (sequence.empty() || sequence.back() != step) sequence.push_back(step);
    if (event["phase"] != "scan") continue;
    if (state == "started") {
      EXPECT_EQ(event["outputBytes"], 0u);
      EXPECT_EQ(event["elapsedMs"], 0);
    }
    EXPECT_GE(event["outputBytes"].get<std::uint64_t>(), last_bytes);
    EXPECT_GE(event["elapsedMs"].get<std::int64_t>(), last_elapsed);
    last_bytes = event["outputBytes"];
    last_elapsed = event["elapsedMs"];
    if (state == "running") ++running;
  }
  // The clean writes at once and ends; on a slow machine (Wine under load)
  // it may still outlast the running interval and say so once.
  std::erase(sequence, "clean running");
  EXPECT_EQ(sequence, (std::vector<std::string>{"clean started", "clean ended", "scan started", "scan running",
                                                "scan ended"}));
  // "tick 1\n" .. "tick 8\n": all of it by the end.
  EXPECT_EQ(last_bytes, 8u * 7u);
  // 1.2 s of ticks: at most four a second, and more than one.
  EXPECT_GE(running, 2u);
  EXPECT_LE(running, 6u);
  EXPECT_EQ(answers[0].text, "ok:\"tick 1\\ntick 2\\ntick 3\\ntick 4\\ntick 5\\ntick 6\\ntick 7\\ntick 8\\n\"");
}

TEST_F(CommandQueueTest, ShutdownEndsAScanButWaitsForACleanAndStartsNothingAfter) {
  write_file(bin / "clean.steps", "3 300");
  clean("clean");
  // Waits behind the clean when the shutdown comes, and must be dropped rather than started once
  // the clean is done.
  scan("never run");
  ASSERT_TRUE(event_seen("clean", "started"));
  const auto asked = Clock::now();
  // The test thread blocks here and pumps nothing, so the shutdown has to finish without any
  // posted task being run.
  queue.shutdown();
  EXPECT_GE(Clock::now() - asked, 500ms) << "shutdown waited for the clean";
  EXPECT_EQ(read_file(bin / "clean.marker"), "step 1\nstep 2\nstep 3\n");
  EXPECT_EQ(modes_run(), (std::vector<std::string>{"clean"}));
  // Tasks posted earlier, such as progress events, may still run during these 200 ms; an answer to
  // either call would make this true.
  EXPECT_FALSE(ui.run_until([&] { return !answers.empty(); }, 200ms)) << "nothing is answered after shutdown";
}

TEST_F(CommandQueueTest, ShutdownEndsARunningScanAtOnce) {
  write_file(bin / "scan.sleep", "30000");
  scan("scan");
  ASSERT_TRUE(event_seen("scan", "started"));
  const auto asked = Clock::now();
  queue.shutdown();
  EXPECT_LT(Clock::now() - asked, 1s);
  // Calls after it are answered, and run nothing.
  call("late", "execute_scan", Json{{"workspacePath", "/w"}});
  // `call` does not pump, so the late answer came inside `dispatch`. The scan that was ended has
  // left no answer before it.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, "err:Command execute_scan not run: the application is closing");
}

}  // namespace
