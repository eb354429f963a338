#pragma once
// Running a child program and capturing its output. One declaration here, one
// implementation per OS (process_posix.cpp, process_win32.cpp); CMake picks.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture_buffer.hpp"
#include "platform/checked_text.hpp"
#include "platform/child_stop.hpp"

namespace tessaly::platform {

struct LaunchOptions {
  // A bare program name, without directory (and, on Windows, without ".exe").
  std::string program;
  // The arguments after the program name, each passed whole (UTF-8).
  std::vector<std::string> arguments;
};

// How much of a child's standard error run_captured_text holds in memory;
// past it, the text goes on into a temporary file (CaptureBuffer::spill_after).
// An error can be as large as a report, and is known to be the answer only
// once the child has ended.
inline constexpr std::size_t kStderrHeldInMemory = std::size_t{4} << 20;

// How a caller follows and stops a run; all optional.
struct RunControl {
  // A request on it ends the child and everything it started; the run then
  // reports `stopped`. Must outlive the run.
  ChildStop* stop = nullptr;
  // Called on the running thread with the number of bytes read from
  // standard output so far: after reads, and at least every 250 ms while
  // the child's outputs are open.
  std::function<void(std::uint64_t stdout_bytes)> progress;
  // For run_captured_text: standard output handed on as it is decoded,
  // once the stream takes it (CaptureBuffer). Must outlive the run.
  const TextStream* stdout_stream = nullptr;
  // For run_captured_text without a stream: where standard output is kept
  // (CaptureBuffer); without it, or when it cannot make a store, in pieces
  // of pages.
  CaptureStoreMaker stdout_store{};
  // For run_captured_text: how much of standard error is held in memory
  // before it goes on into a temporary file.
  std::size_t stderr_held_in_memory = kStderrHeldInMemory;
};

struct CapturedOutput {
  // The child's exit code. A child killed by a signal (POSIX) reports
  // 128 + the signal number, so it never reads as success.
  std::uint32_t exit_code = 0;
  // Ended by a request on LaunchOptions::stop; the outputs hold what was
  // read until then.
  bool stopped = false;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// The same with both outputs decoded as UTF-8 by text::decode_utf8_lossy's
// rules (each maximal invalid subpart becomes U+FFFD), checked as they were
// read.
struct CapturedText {
  std::uint32_t exit_code = 0;
  bool stopped = false;
  // RunControl::stdout_stream took standard output: stdout_text is empty,
  // the stream got it all.
  bool stdout_streamed = false;
  text::CheckedText stdout_text;
  // Past RunControl::stderr_held_in_memory, in a temporary file from its
  // start (has_file_part), unless no file could be had.
  text::CheckedText stderr_text;
};

struct LaunchError {
  // "program not found", or the system's message followed by " (os error {code})".
  std::string description;
};

// Looks `program` up where the host runs programs from: the directory of the
// running executable first, then the system folders (Windows only), then the
// absolute entries of PATH. The current directory is never searched.
std::optional<std::filesystem::path> find_program(std::string_view program);

// Starts the program found by find_program with the host's working directory
// and environment, standard input from the null device, no console window.
// Reads standard output and standard error together until both close, and
// collects the exit as soon as the child has exited (a grandchild that keeps
// an output open leaves no zombie behind). Blocks the calling thread until
// both outputs have closed; there is no time limit but a stop request.
// Every handle it opens is closed before it returns.
// The child and what it starts never outlive the host: POSIX gives the child
// a process group of its own and has it killed when the thread that started
// it ends (start children from a thread that lives as long as the process);
// Windows puts it in a job that is killed when the host's handle closes.
// An argument holding a NUL cannot reach the child whole and is refused as
// an invalid-argument launch error; nothing is started then.
std::expected<CapturedOutput, LaunchError> run_captured(const LaunchOptions& options,
                                                        const RunControl& control = {});

// run_captured with both outputs handed over as text.
std::expected<CapturedText, LaunchError> run_captured_text(const LaunchOptions& options,
                                                          const RunControl& control = {});

// Where this process's standard output is a pipe, asks the OS to let it hold
// as much as a child's output pipe does (1 MiB on Linux; 64 KiB is the
// default), never less than it holds already: a program that writes a large
// answer there (the console) then hands its reader a MiB at a time instead of
// waiting for it every 64 KiB. Only a size: when the OS refuses, or the
// output is no pipe, nothing changes. Windows sets a pipe's size when it is
// made, by whoever makes it, so there it does nothing.
void enlarge_standard_output_pipe() noexcept;

// "{message} (os error {code})", the form of every OS-reported launch failure.
std::string os_error_description(std::string_view message, long code);

}  // namespace tessaly::platform
