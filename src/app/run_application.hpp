#pragma once
// Start-up: assemble the host, build the application context on a thread of
// its own, hand both to the window shell and run its event loop.

#include <iosfwd>

#include "core/context/application_context.hpp"
#include "shell/window_shell.hpp"

namespace tessaly {

// The stack the context builder thread gets: 8 MiB.
inline constexpr std::size_t kContextBuilderStackBytes = std::size_t{8} * 1024 * 1024;

// The exit status of every fatal start-up failure.
inline constexpr int kStartupFailureStatus = 101;

using ContextBuilder = ApplicationContext (*)();

// The whole start-up sequence against `shell`: link opener (with link-click
// interception) and the command queue (command_queue.hpp) registered as the
// command handler first, then the context built
// by `builder` on a thread with an 8 MiB stack while this thread waits, then
// the shell built and its loop run on this thread. Returns the exit status:
// the loop's, or 101 after a fatal failure, whose one message has then been
// written to `errors`. Once the loop has ended, the queue is shut down: a
// running scan is ended, a running clean is waited for. A builder fails by throwing; what it threw is written
// first, then the line saying the context could not be created.
int start_application(shell::WindowShell& shell, ContextBuilder builder, std::ostream& errors);

// In main.cpp: start_application with this platform's shell, build_application_context
// and standard error; ends the process with the resulting status. Reads no
// argument and no environment variable.
[[noreturn]] void run_application();

}  // namespace tessaly
