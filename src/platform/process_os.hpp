#pragma once
// What each OS file gives the shared part of running a child program
// (process.cpp): where programs are looked for, and the three steps of a run.
// Neutral declarations only; the definitions live in process_posix.cpp and
// process_win32.cpp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/capture_buffer.hpp"
#include "platform/process.hpp"

namespace tessaly::platform::os {

// Characters that make a program name more than a bare name (a directory
// separator, a drive letter's colon).
std::string_view name_separators();

// The file a bare program name stands for ("node" -> "node.exe" on Windows).
std::filesystem::path program_file_name(std::string_view program);

// The directories searched for a program, in order. The current directory is
// never among them, not even through an empty or relative PATH entry.
std::vector<std::filesystem::path> search_directories();

// Whether `path` is a file this OS can be asked to start.
bool is_program_file(const std::filesystem::path& path);

// The launch error for an argument that the OS cannot pass whole.
LaunchError invalid_argument_error();

// A started child with its output pipes. Destroying it releases every handle
// it holds. On POSIX that does not end the process; on Windows the child's
// job goes with its last handle, and with it whatever of the tree still runs.
struct Child;
struct ChildDeleter {
  void operator()(Child* child) const noexcept;
};
using ChildPtr = std::unique_ptr<Child, ChildDeleter>;

// Starts `program` (a path found by the search) with `options.arguments`,
// standard input from the null device, both outputs into pipes of ours,
// which are read into `out` and `err` (both must outlive the child). On
// Windows it waits, suspended, until run_to_end lets it run (or not, when a
// stop stands already), and readers of its own fill the buffers.
std::expected<ChildPtr, LaunchError> start_child(const std::filesystem::path& program,
                                                 const LaunchOptions& options, CaptureBuffer& out,
                                                 CaptureBuffer& err);

struct RunEnd {
  std::uint32_t exit_code = 0;
  bool stopped = false;
};

// Reads standard output and standard error together, each to its end, and
// the child's exit; ends the child's tree when `control.stop` is requested,
// and reports progress to `control.progress`.
std::expected<RunEnd, LaunchError> run_to_end(Child& child, const RunControl& control,
                                              CaptureBuffer& out, CaptureBuffer& err);

}  // namespace tessaly::platform::os
