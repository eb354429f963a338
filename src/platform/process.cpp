// The parts of running a child program that every OS shares: the program
// search, the checks made before anything starts, and the shape of the
// result. Only OS-independent code lives here; the OS calls are in
// process_posix.cpp and process_win32.cpp.
#include <algorithm>
#include <array>
#include <new>

#include "platform/capture_buffer.hpp"
#include "platform/process.hpp"
#include "platform/process_os.hpp"

namespace tessaly::platform {

std::string os_error_description(std::string_view message, long code) {
  std::string text(message);
  text.append(" (os error ").append(std::to_string(code)).append(")");
  return text;
}

std::optional<std::filesystem::path> find_program(std::string_view program) {
  // Only a bare name is looked up: nothing that names a directory.
  if (program.empty() || program.find_first_of(os::name_separators()) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::filesystem::path file_name = os::program_file_name(program);
  for (const std::filesystem::path& directory : os::search_directories()) {
    auto candidate = directory / file_name;
    if (os::is_program_file(candidate)) return candidate;
  }
  return std::nullopt;
}

namespace {

// Runs the child to its end with both outputs read into `buffers`; the exit
// code, or why it could not be run.
std::expected<os::RunEnd, LaunchError> run_into(const LaunchOptions& options, const RunControl& control,
                                                std::array<CaptureBuffer, 2>& buffers) {
  const auto program = find_program(options.program);
  if (!program) return std::unexpected(LaunchError{"program not found"});

  // Neither an argument vector nor a command line can carry a NUL: the child
  // would get a shortened argument (another path than the one asked for), so
  // refuse instead.
  if (std::ranges::any_of(options.arguments, [](const std::string& argument) {
        return argument.find('\0') != std::string::npos;
      })) {
    return std::unexpected(os::invalid_argument_error());
  }

  auto child = os::start_child(*program, options, buffers[0], buffers[1]);
  if (!child) return std::unexpected(std::move(child.error()));

  return os::run_to_end(**child, control, buffers[0], buffers[1]);
}

}  // namespace

std::expected<CapturedOutput, LaunchError> run_captured(const LaunchOptions& options,
                                                        const RunControl& control) {
  std::array<CaptureBuffer, 2> buffers;
  const auto end = run_into(options, control, buffers);
  if (!end) return std::unexpected(end.error());
  return CapturedOutput{end->exit_code, end->stopped, buffers[0].take(), buffers[1].take()};
}

std::expected<CapturedText, LaunchError> run_captured_text(const LaunchOptions& options,
                                                          const RunControl& control) {
  std::unique_ptr<CaptureStore> store;
  if (control.stdout_stream == nullptr && control.stdout_store) {
    try {
      store = control.stdout_store();
    } catch (const std::bad_alloc&) {
      // (No store to be had: the text is kept in pieces, as without one.)
    }
  }
  std::array<CaptureBuffer, 2> buffers{CaptureBuffer(CaptureBuffer::Keep::text, control.stdout_stream, std::move(store)),
                                       CaptureBuffer(CaptureBuffer::Keep::text)};
  buffers[1].spill_after(control.stderr_held_in_memory);
  const auto end = run_into(options, control, buffers);
  if (!end) return std::unexpected(end.error());
  text::CheckedText out = buffers[0].take_text();
  return CapturedText{end->exit_code, end->stopped, buffers[0].streamed(), std::move(out), buffers[1].take_text()};
}

}  // namespace tessaly::platform
