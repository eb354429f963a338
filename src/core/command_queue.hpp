#pragma once
// The program's commands as the window runs them: on one worker thread, one
// at a time in the order they were called, so that the UI thread never waits
// on a child program (the folder dialog, the engine's scans and cleans).
// Every answer, and every progress event of an engine run, is handed back to
// the UI thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "core/command_bridge.hpp"
#include "core/json.hpp"
#include "platform/child_stop.hpp"

namespace tessaly {

// Stops the engine run in progress: answers true, or false when none runs.
inline constexpr std::string_view kCancelCommand = "cancel_engine_run";
// The event that follows an engine run while it lasts:
//   {"command": "execute_scan"|"execute_clean", "phase": "clean"|"scan",
//    "state": "started"|"running"|"ended", "elapsedMs": N, "outputBytes": N}
// elapsedMs counts from the phase's start; outputBytes is what the phase's
// engine has written to standard output. "running" comes at most four times
// a second, and only when outputBytes changed or a second has passed.
inline constexpr std::string_view kEngineRunEvent = "tessaly://engine-run";

// How the queue reaches the UI thread.
struct CommandHost {
  // Any thread: runs the task on the UI thread, in the order posted.
  std::function<void(std::function<void()>)> post;
  // UI thread: an event to every page that listens for it.
  std::function<void(std::string_view name, const Json& payload)> emit;
  // Where the worker keeps the reports it answers with (engine::RunHooks);
  // optional.
  platform::CaptureStoreMaker report_store{};
};

class CommandQueue {
 public:
  // Starts the worker thread, which lives until shutdown(): children are
  // started from it, and die with it.
  explicit CommandQueue(CommandHost host);
  // shutdown(), if it has not been called.
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // UI thread; the window shell's command handler. False for a name that is
  // neither one of the program's commands nor cancel_engine_run. Otherwise
  // the call is answered exactly once on the UI thread: cancel_engine_run
  // before this returns; the four commands once the worker has run them,
  // each after every command taken before it (so a page gets its answers
  // in the order of its calls, the telemetry's included). The telemetry is
  // answered before this returns when every call taken before it has been
  // answered, and otherwise by the worker in its turn.
  bool dispatch(const CommandCall& call, const Reply& reply);

  // Stops the engine run in progress, if any. A scan's engine is ended with
  // everything it started, and its call answers "Scan error: cancelled". A
  // clean's engine is left to end, the scan that would follow is skipped and
  // the call answers "Clean error: cancelled"; a follow-up scan already
  // running is ended like a scan. Calls waiting behind it still run.
  bool cancel();

  // Once the UI loop has ended (the window is gone): ends a scan or a dialog
  // in progress, lets a running clean end but starts nothing after it, drops
  // the calls still waiting, and waits for the worker. Nothing is answered
  // after it. UI thread.
  void shutdown();

 private:
  struct Job {
    CommandCall call;
    CommandKind kind;
    Reply reply;
  };
  // The tasks on their way to the UI thread, in order; shared with the
  // tasks posted to the host, which may outlive the queue.
  struct Outbox {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool open = true;
  };

  void work();
  CommandAnswer run(const Job& job);
  // Worker: hands `task` to the UI thread, unless the queue has shut down
  // (the task is then kept for shutdown() to drop on the UI thread).
  void to_ui(std::function<void()> task);
  bool cancelled() const;
  bool closing() const;

  CommandHost host_;
  std::shared_ptr<Outbox> outbox_ = std::make_shared<Outbox>();
  platform::ChildStop stop_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> pending_;
  // Replies that can no longer be answered, for the UI thread to drop.
  std::vector<std::function<void()>> dropped_;
  bool engine_running_ = false;   // the worker runs an engine command
  bool cancel_requested_ = false;  // for the job running now
  bool closing_ = false;
  // UI thread only: calls taken whose answer has not been handed over yet.
  std::size_t unanswered_ = 0;
  std::thread worker_;
};

}  // namespace tessaly
