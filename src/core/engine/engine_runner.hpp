#pragma once
// The scan and clean commands: the engine bundle run by `node`.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_result.hpp"
#include "platform/capture_buffer.hpp"
#include "platform/child_stop.hpp"
#include "platform/process.hpp"

namespace tessaly::engine {

inline constexpr std::string_view kNodeProgram = "node";
inline constexpr std::string_view kLaunchErrorPrefix = "Process launch error: ";
inline constexpr std::string_view kScanErrorPrefix = "Scan error: ";
inline constexpr std::string_view kScanCancelled = "Scan error: cancelled";
inline constexpr std::string_view kCleanCancelled = "Clean error: cancelled";

// The two runs of the engine a command may make, in the names the page sees.
enum class Phase { clean, scan };
std::string_view phase_name(Phase phase);

// Where a scan's report goes as it is read, instead of being held: a
// console that writes it straight out. Once the scan's standard output
// holds something other than white space, it is the answer whatever the
// exit code: `starts` is called once then, and `write` with the text so
// far and then with each stretch as it is decoded (whole characters). The
// command then answers with the text that is left, which is empty. Output
// that is white space so far is held as usual, and is the whole answer
// when it stays so.
struct ReportStream {
  std::function<void()> starts;
  std::function<void(std::string_view text)> write;
};

// How a caller follows and stops a command's engine runs. Every member is
// optional; without them a command runs to its end unobserved. The hooks
// are called on the thread that runs the command.
struct RunHooks {
  // Ends a running scan (the whole tree of the engine's process). A clean
  // run is never handed it: a clean cut midway could leave a workspace half
  // fixed.
  platform::ChildStop* stop = nullptr;
  // Asked once a clean run has ended: true skips the scan that would follow.
  std::function<bool()> cancelled;
  std::function<void(Phase)> started;
  // The bytes the engine has written to standard output so far.
  std::function<void(Phase, std::uint64_t output_bytes)> progress;
  // Once per phase that started, however it ended.
  std::function<void(Phase, std::uint64_t output_bytes)> ended;
  // Where the answering scan's report goes as it is read; only for runs
  // without `stop` (a stop could not take back what was written).
  const ReportStream* report = nullptr;
  // Where the answering scan's report is kept as it is read, when it is not
  // streamed: a block the caller can hand on as it lies
  // (platform::CaptureStore). Without it, pieces of pages.
  platform::CaptureStoreMaker report_store{};
  // How much of the engine's standard error is held in memory before it
  // goes on into a temporary file (a scan's error can be as large as a
  // report).
  std::size_t error_held_in_memory = platform::kStderrHeldInMemory;
};

std::vector<std::string> scan_arguments(const std::string& bundle, const std::string& workspace);
std::vector<std::string> clean_arguments(const std::string& bundle, const std::string& workspace);

// The scan report (standard output, as text known to be valid UTF-8) or "Scan error: {stderr}" when
// the engine failed with nothing but white space on standard output; "Scan error: cancelled" when
// hooks.stop ended it.
CommandAnswer execute_scan(const std::string& workspace_path, const RunHooks& hooks = {});

// Runs the clean, drops its outcome, then answers the following scan's
// standard output whatever its exit code. "Clean error: cancelled" when
// hooks.cancelled() held once the clean had ended (no scan is run then), or
// when hooks.stop ended the scan.
CommandAnswer execute_clean(const std::string& workspace_path, const RunHooks& hooks = {});

}  // namespace tessaly::engine
