#pragma once
// Fixed texts of the host written out once for the tests, independently of
// the constants the code uses, so that a changed constant fails a test.

#include <string>
#include <vector>

namespace tessaly::expected {

// How the Windows folder dialog is started: PowerShell's four arguments, the
// script byte for byte (LF line ends, a leading and a trailing line feed).
inline const std::vector<std::string> kPowerShellDialogArguments = {
    "-NoProfile", "-Sta", "-Command",
    "\n"
    "[System.Reflection.Assembly]::LoadWithPartialName(\"System.Windows.Forms\") | Out-Null\n"
    "$f = New-Object System.Windows.Forms.FolderBrowserDialog\n"
    "$f.Description = \"Select Local Target Repository for Tessaly\"\n"
    "$f.ShowNewFolderButton = $false\n"
    "if ($f.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n"
    "    [Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
    "    Write-Output $f.SelectedPath\n"
    "}\n"};

// How a launch that the system refuses is described: the system's message,
// then " (os error {code})". On Windows the message is in the user's
// language, so only the code is fixed there.
struct OsErrorText {
  long code;
  const char* exact;  // the whole description, where the message is fixed
};
#if defined(_WIN32)
inline constexpr bool kWindows = true;
inline constexpr OsErrorText kNotAnExecutable{193, nullptr};
inline constexpr OsErrorText kInvalidArgument{87, nullptr};
#else
inline constexpr bool kWindows = false;
inline constexpr OsErrorText kNotAnExecutable{8, "Exec format error (os error 8)"};
inline constexpr OsErrorText kInvalidArgument{22, "Invalid argument (os error 22)"};
#endif

}  // namespace tessaly::expected
