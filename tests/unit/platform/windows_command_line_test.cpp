// The Windows command line, built by the C runtime's quoting rules. The
// expected texts are written out; the Windows tests check the same rules
// against a real child's parse.
#include "platform/windows_command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tessaly::platform::build_windows_command_line;
using tessaly::platform::quote_windows_argument;

TEST(WindowsCommandLine, QuotesOnlyWhatTheRuntimeWouldSplitOrUnescape) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"--json", "--json"},
      // Backslashes mean nothing unless a quote follows them.
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"trailing\\", "trailing\\"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"vertical\vtab", "\"vertical\vtab\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      // Backslashes before a quote: doubled, then the quote escaped.
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      // Backslashes before the closing quote: doubled; elsewhere untouched.
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"two trailing\\\\", "\"two trailing\\\\\\\\\""},
      {"in \\ the middle", "\"in \\ the middle\""},
      // Shell characters are no business of the runtime.
      {"%PATH%^&|<>", "%PATH%^&|<>"},
      {"Gr\xC3\xBC\xC3\x9F", "Gr\xC3\xBC\xC3\x9F"},
      {"Gr\xC3\xBC\xC3\x9F dich", "\"Gr\xC3\xBC\xC3\x9F dich\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << "argument: " << c.argument;
  }
}

TEST(WindowsCommandLine, ProgramIsQuotedAndEachArgumentFollowsAfterOneSpace) {
  const std::vector<std::string> arguments = {"C:\\repo\\tessaly.bundle.cjs", "scan", "C:\\My Repo\\", "",
                                              "--json"};
  EXPECT_EQ(build_windows_command_line("node", arguments),
            "\"node\" C:\\repo\\tessaly.bundle.cjs scan \"C:\\My Repo\\\\\" \"\" --json");
  EXPECT_EQ(build_windows_command_line("powershell", {}), "\"powershell\"");
}

TEST(WindowsCommandLine, TheFolderDialogScriptStaysOneArgument) {
  const std::vector<std::string> arguments = {"-NoProfile", "-Sta", "-Command",
                                              "\n$f.Description = \"Pick\"\nWrite-Output $f.SelectedPath\n"};
  EXPECT_EQ(build_windows_command_line("powershell", arguments),
            "\"powershell\" -NoProfile -Sta -Command "
            "\"\n$f.Description = \\\"Pick\\\"\nWrite-Output $f.SelectedPath\n\"");
}

}  // namespace
