#pragma once
// A request, made from any thread, that a running child program and every
// process it started end now. One declaration here, one implementation per
// OS (child_stop_posix.cpp, child_stop_win32.cpp); CMake picks.

#include <atomic>
#include <cstdint>

#include "platform/handle.hpp"

namespace tessaly::platform {

// Releases one of a stop's OS handles, as a number: a file descriptor
// (POSIX), a HANDLE (Windows). Each OS's file defines it.
void release_stop_handle(std::intptr_t handle) noexcept;
using StopHandle = Handle<std::intptr_t, &release_stop_handle, std::intptr_t{-1}>;

class ChildStop {
 public:
  ChildStop();
  ChildStop(const ChildStop&) = delete;
  ChildStop& operator=(const ChildStop&) = delete;

  // Any thread. The run that was handed this stop (LaunchOptions::stop) ends
  // its child's whole tree: POSIX sends SIGTERM to the child's process group
  // and SIGKILL two seconds later; Windows terminates the child's job. A run
  // started while the request stands is ended as soon as it starts. The
  // request stands until reset().
  void request() noexcept;
  bool requested() const noexcept { return requested_.load(std::memory_order_acquire); }

  // Withdraws the request, before a new run. Not while a run uses the stop.
  void reset() noexcept;

  // What a run waits on besides its child: an eventfd or pipe's read end
  // (POSIX), an event HANDLE (Windows), readable/signalled once requested.
  std::intptr_t wait_handle() const noexcept { return wait_handle_.get(); }

 private:
  std::atomic<bool> requested_{false};
  StopHandle wait_handle_;
  StopHandle signal_handle_;  // POSIX only: the pipe's write end
};

}  // namespace tessaly::platform
