#include "core/engine/engine_runner.hpp"

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "core/engine/engine_locator.hpp"

namespace tessaly::engine {
namespace {

using platform::CapturedText;
using platform::LaunchError;

// Runs the engine for one phase, telling the hooks about it. With a report
// stream, standard output goes there once it holds more than white space.
std::expected<CapturedText, LaunchError> run_node(Phase phase, std::vector<std::string> arguments,
                                                  const RunHooks& hooks, bool answers = false) {
  const platform::LaunchOptions options{.program = std::string(kNodeProgram), .arguments = std::move(arguments)};
  platform::RunControl control;
  if (phase == Phase::scan) control.stop = hooks.stop;
  // The text before `fresh` was all white space, or the stream would have
  // taken it: the whole is blank exactly when `fresh` is.
  const ReportStream* report = answers && hooks.stop == nullptr ? hooks.report : nullptr;
  const platform::TextStream stream{
      .takes = [report](std::string_view fresh) {
        if (text::is_blank(fresh)) return false;
        report->starts();
        return true;
      },
      .write = [report](std::string_view text) { report->write(text); },
  };
  if (report != nullptr) control.stdout_stream = &stream;
  if (answers) control.stdout_store = hooks.report_store;
  control.stderr_held_in_memory = hooks.error_held_in_memory;
  std::uint64_t output_bytes = 0;
  control.progress = [&](std::uint64_t bytes) {
    output_bytes = bytes;
    if (hooks.progress) hooks.progress(phase, bytes);
  };
  if (hooks.started) hooks.started(phase);
  auto run = platform::run_captured_text(options, control);
  if (hooks.ended) hooks.ended(phase, output_bytes);
  return run;
}

std::string launch_error(const LaunchError& error) {
  return std::string(kLaunchErrorPrefix) + error.description;
}

}  // namespace

std::string_view phase_name(Phase phase) { return phase == Phase::clean ? "clean" : "scan"; }

std::vector<std::string> scan_arguments(const std::string& bundle, const std::string& workspace) {
  return {bundle, "scan", workspace, "--json"};
}

std::vector<std::string> clean_arguments(const std::string& bundle, const std::string& workspace) {
  return {bundle, "clean", workspace, "--auto-fix", "--backup"};
}

CommandAnswer execute_scan(const std::string& workspace_path, const RunHooks& hooks) {
  auto run = run_node(Phase::scan, scan_arguments(find_engine_bundle(), workspace_path), hooks, true);
  if (!run) return std::unexpected(launch_error(run.error()));
  if (run->stopped) return std::unexpected(std::string(kScanCancelled));

  if (run->exit_code == 0 || run->stdout_streamed || !run->stdout_text.is_blank()) {
    return std::move(run->stdout_text);
  }

  // As large as the engine made it: the prefix goes before the captured
  // parts, which are handed on as they are.
  return std::unexpected(CommandError(kScanErrorPrefix, std::move(run->stderr_text)));
}

CommandAnswer execute_clean(const std::string& workspace_path, const RunHooks& hooks) {
  const std::string bundle = find_engine_bundle();
  // The clean run's outcome is deliberately dropped: the scan that follows
  // is what tells the page how the workspace stands now.
  (void)run_node(Phase::clean, clean_arguments(bundle, workspace_path), hooks);
  if (hooks.cancelled && hooks.cancelled()) return std::unexpected(std::string(kCleanCancelled));

  auto scan = run_node(Phase::scan, scan_arguments(bundle, workspace_path), hooks, true);
  if (!scan) return std::unexpected(launch_error(scan.error()));
  if (scan->stopped) return std::unexpected(std::string(kCleanCancelled));
  return std::move(scan->stdout_text);
}

}  // namespace tessaly::engine
