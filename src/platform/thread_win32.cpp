// Win32 threads. Only Win32 code lives here.
#if !defined(_WIN32)
#error "thread_win32.cpp is for Windows only"
#endif

#include "platform/thread.hpp"

#include <windows.h>

#include "platform/win32_support.hpp"

namespace tessaly::platform {
namespace {

DWORD WINAPI trampoline(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return 0;
}

}  // namespace

std::expected<void, std::string> run_on_thread(std::size_t stack_bytes,
                                               const std::function<void()>& body) {
  // Without the flag the size would be committed up front; with it, it is
  // the reservation, and pages are committed as the stack grows.
  // The body outlives the thread: we wait for it before returning.
  const HANDLE thread =
      ::CreateThread(nullptr, stack_bytes, trampoline, const_cast<void*>(static_cast<const void*>(&body)),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return std::unexpected(win32::error_description(::GetLastError()));
  const win32::OwnedHandle owner(thread);
  // A wait on a valid handle of our own without a time limit ends only when
  // the thread does.
  ::WaitForSingleObject(owner.get(), INFINITE);
  return {};
}

}  // namespace tessaly::platform
