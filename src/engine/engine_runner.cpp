/*
 * Runs the engine bundle under node and turns the captured output into a command's answer. Both
 * commands locate the bundle, build an argument list and pass it to run_node. A failed scan launch
 * becomes a prefixed error string.
 */
#include "engine_runner.hpp"

#include "../platform/process.hpp"
#include "engine_locator.hpp"

namespace tessaly::engine {
namespace {

using platform::CapturedText;
using platform::LaunchError;

std::expected<CapturedText, LaunchError> run_node(std::vector<std::string> arguments) {
  return platform::run_captured_text({.program = std::string(kNodeProgram), .arguments = std::move(arguments)});
}

std::string launch_error(const LaunchError& error) {
  return std::string(kLaunchErrorPrefix) + error.description;
}

}  // namespace

std::vector<std::string> scan_arguments(const std::string& bundle, const std::string& workspace) {
  // The bundle comes first because node runs its first non-option argument as the script and hands
  // it the rest.
  return {bundle, "scan", workspace, "--json"};
}

std::vector<std::string> clean_arguments(const std::string& bundle, const std::string& workspace) {
  return {bundle, "clean", workspace, "--auto-fix", "--backup"};
}

CommandAnswer execute_scan(const std::string& workspace_path) {
  auto run = run_node(scan_arguments(find_engine_bundle(), workspace_path));
  if (!run) return std::unexpected(launch_error(run.error()));

  // Exit code 1 with a report still answers the report; exit code 1 with only a newline falls
  // through to the error.
  if (run->exit_code == 0 || !run->stdout_text.is_blank()) return std::move(run->stdout_text);

  std::string error(kScanErrorPrefix);
  error.append(std::move(run->stderr_text).join());
  return std::unexpected(std::move(error));
}

CommandAnswer execute_clean(const std::string& workspace_path) {
  // Looked up once, so clean and scan get the same bundle path.
  const std::string bundle = find_engine_bundle();
  // The clean run's outcome is deliberately dropped: the scan that follows
  // is what tells the page how the workspace stands now.
  (void)run_node(clean_arguments(bundle, workspace_path));

  auto scan = run_node(scan_arguments(bundle, workspace_path));
  if (!scan) return std::unexpected(launch_error(scan.error()));
  return std::move(scan->stdout_text);
}

}  // namespace tessaly::engine
