#include "platform/windows_command_line.hpp"

namespace tessaly::platform {

std::string quote_windows_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out;
  out.reserve(argument.size() + 2);
  out.push_back('"');
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and the quote itself escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote are doubled so it stays a delimiter.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string build_windows_command_line(std::string_view program,
                                       std::span<const std::string> arguments) {
  std::string line;
  line.push_back('"');
  line.append(program);
  line.push_back('"');
  for (const std::string& argument : arguments) {
    line.push_back(' ');
    line.append(quote_windows_argument(argument));
  }
  return line;
}

}  // namespace tessaly::platform
