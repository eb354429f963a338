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

}  // namespace tessaly::expected
