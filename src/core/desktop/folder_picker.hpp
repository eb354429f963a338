#pragma once
// The folder picker: a dialog shown by a child program, whose standard output
// is the chosen folder.

#include <array>
#include <optional>
#include <string_view>

#include "core/command_result.hpp"
#include "platform/process.hpp"

namespace tessaly::desktop {

inline constexpr std::string_view kFolderDialogErrorPrefix = "Folder dialog error: ";
inline constexpr std::string_view kDialogTitle = "Select Local Target Repository for Tessaly";

// Windows: PowerShell shows the Windows Forms folder browser.
inline constexpr std::string_view kPowerShellProgram = "powershell";
inline constexpr std::string_view kFolderDialogScript =
    "\n"
    "[System.Reflection.Assembly]::LoadWithPartialName(\"System.Windows.Forms\") | Out-Null\n"
    "$f = New-Object System.Windows.Forms.FolderBrowserDialog\n"
    "$f.Description = \"Select Local Target Repository for Tessaly\"\n"
    "$f.ShowNewFolderButton = $false\n"
    "if ($f.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n"
    "    [Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
    "    Write-Output $f.SelectedPath\n"
    "}\n";
inline constexpr std::array<std::string_view, 4> kPowerShellArguments = {
    "-NoProfile", "-Sta", "-Command", kFolderDialogScript};

// Linux: zenity's directory chooser. It opens in the user's home folder
// ("--filename=HOME/" follows these), not on a list of recent files.
inline constexpr std::string_view kZenityProgram = "zenity";
inline constexpr std::array<std::string_view, 3> kZenityArguments = {
    "--file-selection", "--directory",
    "--title=Select Local Target Repository for Tessaly"};
inline constexpr std::string_view kZenityStartFolderOption = "--filename=";

platform::LaunchOptions powershell_dialog();
// `home`: the user's home folder (HOME); unset or empty, the dialog is not
// told where to start.
platform::LaunchOptions zenity_dialog(std::optional<std::string_view> home);

// The dialog program of this platform. Defined once per OS.
platform::LaunchOptions folder_dialog();

// Shows the dialog and answers the printed path (decoded, trimmed) as a JSON
// string, null when nothing but white space was printed, or
// "Folder dialog error: {reason}" when the program cannot be started. A
// request on `stop` ends the dialog (the answer is then null).
CommandResult select_folder(platform::ChildStop* stop = nullptr);

}  // namespace tessaly::desktop
