// The Windows stop request: a manual-reset event.
#if !defined(_WIN32)
#error "child_stop_win32.cpp is for Windows only"
#endif

#include <windows.h>

#include <new>

#include "platform/child_stop.hpp"

namespace tessaly::platform {

void release_stop_handle(std::intptr_t handle) noexcept { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

ChildStop::ChildStop() {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) throw std::bad_alloc();
  wait_handle_.reset(reinterpret_cast<std::intptr_t>(event));
}

void ChildStop::request() noexcept {
  requested_.store(true, std::memory_order_release);
  ::SetEvent(reinterpret_cast<HANDLE>(wait_handle_.get()));
}

void ChildStop::reset() noexcept {
  requested_.store(false, std::memory_order_release);
  ::ResetEvent(reinterpret_cast<HANDLE>(wait_handle_.get()));
}

}  // namespace tessaly::platform
