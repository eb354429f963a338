#include "core/command_queue.hpp"

#include <chrono>
#include <utility>

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRunningInterval = std::chrono::milliseconds(250);
constexpr auto kQuietInterval = std::chrono::seconds(1);

Json engine_run_event(std::string_view command, engine::Phase phase, std::string_view state,
                      Clock::duration elapsed, std::uint64_t output_bytes) {
  Json payload = Json::object();
  payload["command"] = command;
  payload["phase"] = engine::phase_name(phase);
  payload["state"] = state;
  payload["elapsedMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  payload["outputBytes"] = output_bytes;
  return payload;
}

}  // namespace

CommandQueue::CommandQueue(CommandHost host) : host_(std::move(host)) {
  worker_ = std::thread([this] { work(); });
}

CommandQueue::~CommandQueue() { shutdown(); }

bool CommandQueue::dispatch(const CommandCall& call, const Reply& reply) {
  if (call.name == kCancelCommand) {
    reply(Json(cancel()));
    return true;
  }
  const auto kind = command_kind(call.name);
  if (!kind) return false;
  // A command that takes no time (the telemetry) is run here when every call
  // taken before it has been answered: its answer cannot overtake another's,
  // and it is spared the way to the worker and back.
  if (*kind == CommandKind::immediate && unanswered_ == 0 && !closing()) {
    reply(run_command(call, CommandControl{}));
    return true;
  }
  {
    const std::lock_guard lock(mutex_);
    if (!closing_) {
      // Counted until its answer has been handed to the page; both on the
      // UI thread.
      ++unanswered_;
      pending_.push_back(Job{call, *kind, [this, reply](CommandAnswer answer) {
                               reply(std::move(answer));
                               --unanswered_;
                             }});
      wake_.notify_one();
      return true;
    }
  }
  // After shutdown there is no worker left to run it.
  reply(std::unexpected(std::string("Command ") + call.name + " not run: the application is closing"));
  return true;
}

bool CommandQueue::cancel() {
  const std::lock_guard lock(mutex_);
  if (!engine_running_) return false;
  cancel_requested_ = true;
  stop_.request();
  return true;
}

bool CommandQueue::closing() const {
  const std::lock_guard lock(mutex_);
  return closing_;
}

bool CommandQueue::cancelled() const {
  const std::lock_guard lock(mutex_);
  return cancel_requested_ || closing_;
}

void CommandQueue::shutdown() {
  std::deque<Job> left;
  {
    const std::lock_guard lock(mutex_);
    if (closing_) return;
    closing_ = true;
    left.swap(pending_);
    // Ends a scan or a dialog; a clean's engine is never handed the stop.
    stop_.request();
    wake_.notify_one();
  }
  if (worker_.joinable()) worker_.join();
  {
    const std::lock_guard lock(outbox_->mutex);
    outbox_->open = false;
    outbox_->tasks.clear();
  }
  // Replies hold the web view's objects: they go here, on the UI thread.
  left.clear();
  dropped_.clear();
}

void CommandQueue::to_ui(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    if (closing_) {
      dropped_.push_back(std::move(task));
      return;
    }
  }
  bool first = false;
  {
    const std::lock_guard lock(outbox_->mutex);
    first = outbox_->tasks.empty();
    outbox_->tasks.push_back(std::move(task));
  }
  if (!first) return;  // a flush is on its way already
  // One flush runs every task queued by then, in order.
  host_.post([outbox = outbox_] {
    while (true) {
      std::function<void()> next;
      {
        const std::lock_guard lock(outbox->mutex);
        if (!outbox->open || outbox->tasks.empty()) return;
        next = std::move(outbox->tasks.front());
      }
      next();
      {
        // Popped only once run, so that a task queued meanwhile sees a
        // non-empty outbox and posts no flush of its own.
        const std::lock_guard lock(outbox->mutex);
        if (!outbox->tasks.empty()) outbox->tasks.pop_front();
      }
    }
  });
}

void CommandQueue::work() {
  while (true) {
    std::optional<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !pending_.empty(); });
      if (closing_) return;
      job.emplace(std::move(pending_.front()));
      pending_.pop_front();
      engine_running_ = job->kind == CommandKind::engine_run;
      cancel_requested_ = false;
      stop_.reset();
    }
    CommandAnswer answer = run(*job);
    bool was_cancelled = false;
    {
      const std::lock_guard lock(mutex_);
      was_cancelled = engine_running_ && cancel_requested_;
      engine_running_ = false;
    }
    // A cancel that was answered true means the call is cancelled, even
    // when its engine had just ended on its own.
    if (was_cancelled) {
      answer = std::unexpected(std::string(job->call.name == "execute_clean" ? engine::kCleanCancelled
                                                                             : engine::kScanCancelled));
    }
    // A report is a move-only text: held by pointer, since tasks are copyable.
    to_ui([reply = std::move(job->reply), answer = std::make_shared<CommandAnswer>(std::move(answer))] {
      reply(std::move(*answer));
    });
  }
}

CommandAnswer CommandQueue::run(const Job& job) {
  CommandControl control;
  control.dialog_stop = &stop_;
  if (job.kind != CommandKind::engine_run) return run_command(job.call, control);

  const std::string command = job.call.name;
  struct PhaseClock {
    Clock::time_point start;
    Clock::time_point last_sent;
    std::uint64_t last_bytes = 0;
  };
  auto clock = std::make_shared<PhaseClock>();
  const auto send = [this, command](engine::Phase phase, std::string_view state, Clock::duration elapsed,
                                    std::uint64_t bytes) {
    to_ui([this, payload = engine_run_event(command, phase, state, elapsed, bytes)] {
      if (host_.emit) host_.emit(kEngineRunEvent, payload);
    });
  };
  control.engine.stop = &stop_;
  control.engine.report_store = host_.report_store;
  control.engine.cancelled = [this] { return cancelled(); };
  control.engine.started = [clock, send](engine::Phase phase) {
    clock->start = clock->last_sent = Clock::now();
    clock->last_bytes = 0;
    send(phase, "started", Clock::duration::zero(), 0);
  };
  control.engine.progress = [clock, send](engine::Phase phase, std::uint64_t bytes) {
    const auto now = Clock::now();
    const auto quiet = now - clock->last_sent;
    if (quiet < kRunningInterval || (bytes == clock->last_bytes && quiet < kQuietInterval)) return;
    clock->last_sent = now;
    clock->last_bytes = bytes;
    send(phase, "running", now - clock->start, bytes);
  };
  control.engine.ended = [clock, send](engine::Phase phase, std::uint64_t bytes) {
    send(phase, "ended", Clock::now() - clock->start, bytes);
  };
  return run_command(job.call, control);
}

}  // namespace tessaly
