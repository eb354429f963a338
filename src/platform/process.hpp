#pragma once
// Running a child program and capturing its output. One declaration here, one
// implementation per OS (process_posix.cpp, process_win32.cpp); CMake picks.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checked_text.hpp"

namespace tessaly::platform {

struct LaunchOptions {
  // A bare program name, without directory (and, on Windows, without ".exe").
  std::string program;
  // The arguments after the program name, each passed whole (UTF-8).
  std::vector<std::string> arguments;
};

struct CapturedOutput {
  // The child's exit code. A child killed by a signal (POSIX) reports
  // 128 + the signal number, so it never reads as success.
  std::uint32_t exit_code = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// The same with both outputs decoded as UTF-8 by text::decode_utf8_lossy's
// rules (each maximal invalid subpart becomes U+FFFD), checked as they were
// read.
struct CapturedText {
  std::uint32_t exit_code = 0;
  text::CheckedText stdout_text;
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
// Reads standard output and standard error together until both close, then
// waits for the exit. Blocks the calling thread for the child's whole life;
// there is no time limit. Every handle it opens is closed before it returns.
// An argument holding a NUL cannot reach the child whole and is refused as
// an invalid-argument launch error; nothing is started then.
std::expected<CapturedOutput, LaunchError> run_captured(const LaunchOptions& options);

// run_captured with both outputs handed over as text.
std::expected<CapturedText, LaunchError> run_captured_text(const LaunchOptions& options);

// "{message} (os error {code})", the form of every OS-reported launch failure.
std::string os_error_description(std::string_view message, long code);

}  // namespace tessaly::platform
