#pragma once
// Building a Windows command line from separate arguments, by the rules the
// Microsoft C runtime uses to split one. Pure and platform-neutral, so it is
// tested everywhere; only the Win32 process code uses it for real.

#include <span>
#include <string>
#include <string_view>

namespace tessaly::platform {

// One argument as it must appear on the command line so that the C runtime
// gives it back unchanged: as is when it is non-empty and has no space, tab,
// line feed, vertical tab or quote; otherwise in quotes, with every quote
// escaped and the backslashes before a quote or before the closing quote doubled.
std::string quote_windows_argument(std::string_view argument);

// The program (always quoted: a file name cannot hold a quote, and the C
// runtime reads the first token without escapes) followed by each argument.
std::string build_windows_command_line(std::string_view program,
                                       std::span<const std::string> arguments);

}  // namespace tessaly::platform
