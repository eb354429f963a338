#pragma once
// One table of engine endings and what execute_scan and execute_clean answer
// for each, shared by the tests that reach the engine through the command
// bridge and through the console. The scan's standard output, standard error
// and exit code are written out per case; the clean run before the scan of
// execute_clean always fails loudly, and is never seen.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tessaly::testing_support {

struct Answer {
  bool ok = true;  // a result, or else a command error
  std::string text;
};

struct EngineEnding {
  const char* name;
  std::string stdout_bytes;
  std::string stderr_bytes;
  int exit_code;
  Answer scan;   // what execute_scan answers
  Answer clean;  // what execute_clean answers
};

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const EngineEnding& c, std::ostream* os) { *os << c.name; }

// The case's name for parametrized test names.
inline std::string ending_name(const ::testing::TestParamInfo<EngineEnding>& c) { return c.param.name; }

// U+FFFD, what an invalid UTF-8 sequence becomes.
#define TESSALY_REPLACEMENT "\xEF\xBF\xBD"

inline const std::vector<EngineEnding> kEngineEndings = {
    {"report_with_failure_code", "{\"infected\":1}", "warn", 1,
     {true, "{\"infected\":1}"}, {true, "{\"infected\":1}"}},
    {"report_with_crlf_and_failure_code", "{\"findings\":[]}\r\n", "", 1,
     {true, "{\"findings\":[]}\r\n"}, {true, "{\"findings\":[]}\r\n"}},
    {"line_break_only_and_failure", "\n", "engine crashed\r\n", 2,
     {false, "Scan error: engine crashed\r\n"}, {true, "\n"}},
    {"line_break_only_and_invalid_utf8_in_stderr", "\n", "engine failed \xFF", 2,
     {false, "Scan error: engine failed " TESSALY_REPLACEMENT}, {true, "\n"}},
    {"unicode_blank_and_failure", " \xE3\x80\x80\xC2\xA0\t", "e", 1,
     {false, "Scan error: e"}, {true, " \xE3\x80\x80\xC2\xA0\t"}},
    {"empty_stderr", "", "", 4, {false, "Scan error: "}, {true, ""}},
    {"nothing_but_success", "", "ignored", 0, {true, ""}, {true, ""}},
    {"trailing_line_break_kept", "{}\r\n", "", 0, {true, "{}\r\n"}, {true, "{}\r\n"}},
    {"invalid_utf8", "bad \xC3\x28 \xFF\n", "x\xFE", 0,
     {true, "bad " TESSALY_REPLACEMENT "( " TESSALY_REPLACEMENT "\n"},
     {true, "bad " TESSALY_REPLACEMENT "( " TESSALY_REPLACEMENT "\n"}},
    {"invalid_utf8_in_stderr", "", "bad \xFF", 1, {false, "Scan error: bad " TESSALY_REPLACEMENT}, {true, ""}},
    {"zero_width_space_is_not_blank", "\xE2\x80\x8B", "e", 1, {true, "\xE2\x80\x8B"}, {true, "\xE2\x80\x8B"}},
};

#undef TESSALY_REPLACEMENT

// `text` as a JSON string, written out by hand: quotes, backslashes and
// control characters escaped, everything else (UTF-8 included) as it is.
inline std::string json_quoted(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '\b': quoted += "\\b"; break;
      case '\f': quoted += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          quoted += "\\u00";
          quoted += kHex[(c >> 4) & 0xF];
          quoted += kHex[c & 0xF];
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

// The console's answer line for `answer`, without its line end.
inline std::string console_line(const Answer& answer) {
  return std::string(answer.ok ? R"({"ok":)" : R"({"err":)") + json_quoted(answer.text) + "}";
}

}  // namespace tessaly::testing_support
