#pragma once
// Running a piece of work on a thread with a stack size of our choosing. One
// declaration here, one implementation per OS (thread_posix.cpp, ...).

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace tessaly::platform {

// Starts a new thread whose stack is `stack_bytes` big (a reservation, not
// committed memory), runs `body` on it and waits for it to end, without a
// time limit. `body` must not throw. When the thread cannot be created,
// `body` does not run and the result is the system's reason, as text.
std::expected<void, std::string> run_on_thread(std::size_t stack_bytes,
                                               const std::function<void()>& body);

}  // namespace tessaly::platform
