// The POSIX stop request: a pipe whose read end turns readable once asked.
#if defined(_WIN32)
#error "child_stop_posix.cpp is for POSIX systems only"
#endif

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>

#include "platform/child_stop.hpp"

namespace tessaly::platform {

void release_stop_handle(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

ChildStop::ChildStop() {
  std::array<int, 2> fds{};
  // Non-blocking: reset() empties it without waiting, request() never waits on a full pipe.
  if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) throw std::bad_alloc();
  wait_handle_.reset(fds[0]);
  signal_handle_.reset(fds[1]);
}

void ChildStop::request() noexcept {
  if (requested_.exchange(true, std::memory_order_acq_rel)) return;
  const char byte = 1;
  while (::write(static_cast<int>(signal_handle_.get()), &byte, 1) < 0 && errno == EINTR) {
  }
}

void ChildStop::reset() noexcept {
  requested_.store(false, std::memory_order_release);
  std::array<char, 16> bytes{};
  while (::read(static_cast<int>(wait_handle_.get()), bytes.data(), bytes.size()) > 0) {
  }
}

}  // namespace tessaly::platform
