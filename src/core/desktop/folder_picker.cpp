#include "core/desktop/folder_picker.hpp"

#include "platform/text.hpp"

namespace tessaly::desktop {
namespace {

template <std::size_t N>
platform::LaunchOptions launch(std::string_view program, const std::array<std::string_view, N>& args) {
  platform::LaunchOptions options{.program = std::string(program), .arguments = {}};
  options.arguments.reserve(N);
  for (const std::string_view arg : args) options.arguments.emplace_back(arg);
  return options;
}

}  // namespace

platform::LaunchOptions powershell_dialog() { return launch(kPowerShellProgram, kPowerShellArguments); }

platform::LaunchOptions zenity_dialog(std::optional<std::string_view> home) {
  platform::LaunchOptions options = launch(kZenityProgram, kZenityArguments);
  if (home && !home->empty()) {
    // The trailing '/' makes zenity open the folder itself, not select it
    // in its parent.
    std::string start = std::string(kZenityStartFolderOption).append(*home);
    if (start.back() != '/') start.push_back('/');
    options.arguments.push_back(std::move(start));
  }
  return options;
}

CommandResult select_folder(platform::ChildStop* stop) {
  auto run = platform::run_captured(folder_dialog(), platform::RunControl{.stop = stop, .progress = {}});
  if (!run) return std::unexpected(std::string(kFolderDialogErrorPrefix) + run.error().description);
  if (run->stopped) return Json(nullptr);

  // Exit status and standard error say nothing we act on: Cancel and a failed
  // dialog both print nothing, and both answer null.
  const std::string text = text::decode_utf8_lossy(std::move(run->stdout_bytes));
  const std::string_view path = text::trim_white_space(text);
  if (path.empty()) return Json(nullptr);
  return Json(std::string(path));
}

}  // namespace tessaly::desktop
