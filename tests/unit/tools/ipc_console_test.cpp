#include "ipc_console.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base64.hpp"
#include "core/json.hpp"

namespace {

using tessaly::ipc::answer_line;

TEST(IpcConsole, MalformedLinesGetAnErrorAndTheConsoleGoesOn) {
  std::istringstream in(
      "not json\n"
      "[\"execute_scan\"]\n"
      "{\"args\":{}}\n"
      "{\"cmd\":5}\n"
      "{\"cmd\":\"execute_scan\",\"args\":{},\"bytes\":\"AA==\"}\n"
      "{\"cmd\":\"execute_scan\",\"bytes\":\"not base64!\"}\n"
      "\n"
      "{\"cmd\":\"get_engine_telemetry\"}\r\n");
  std::ostringstream out;
  tessaly::ipc::run_console(in, out);
  EXPECT_EQ(out.str(),
            "{\"err\":\"tessaly-ipc: the line is not valid JSON\"}\n"
            "{\"err\":\"tessaly-ipc: a call must be a JSON object\"}\n"
            "{\"err\":\"tessaly-ipc: a call needs \\\"cmd\\\" with a string value\"}\n"
            "{\"err\":\"tessaly-ipc: a call needs \\\"cmd\\\" with a string value\"}\n"
            "{\"err\":\"tessaly-ipc: a call has \\\"args\\\" or \\\"bytes\\\", not both\"}\n"
            "{\"err\":\"tessaly-ipc: \\\"bytes\\\" is not valid base64\"}\n"
            "{\"err\":\"tessaly-ipc: the line is not valid JSON\"}\n"
            "{\"ok\":{\"version\":\"0.2.0-sovereign\",\"is_air_gapped\":true,"
            "\"engine_status\":\"Sovereign Disinfection Core Active\"}}\n");
}

TEST(IpcConsole, NoLineCrashesTheConsoleOrPassesForAnother) {
  const auto nested = [](std::size_t depth) {
    return R"({"cmd":"execute_scan","args":{"workspacePath":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  const std::string telemetry = R"({"cmd":"get_engine_telemetry"})";
  std::istringstream in(nested(20000) + "\n" +
                        // The call object and `args` take two levels.
                        nested(tessaly::kMaxJsonDepth - 2) + "\n" +
                        nested(tessaly::kMaxJsonDepth - 1) + "\n" +
                        telemetry + std::string("\0", 1) + "\n" +
                        telemetry + std::string("\0", 1) + R"({"cmd":"execute_scan"})" + "\n" +
                        telemetry + "\n");
  std::ostringstream out;
  tessaly::ipc::run_console(in, out);
  EXPECT_EQ(out.str(),
            "{\"err\":\"tessaly-ipc: the line has arrays and objects nested deeper than 128 levels\"}\n"
            "{\"err\":\"invalid args `workspacePath` for command `execute_scan`: invalid type: "
            "sequence, expected a string\"}\n"
            "{\"err\":\"tessaly-ipc: the line has arrays and objects nested deeper than 128 levels\"}\n"
            "{\"err\":\"tessaly-ipc: the line is not valid JSON\"}\n"
            "{\"err\":\"tessaly-ipc: the line is not valid JSON\"}\n"
            "{\"ok\":{\"version\":\"0.2.0-sovereign\",\"is_air_gapped\":true,"
            "\"engine_status\":\"Sovereign Disinfection Core Active\"}}\n");
}

TEST(IpcConsole, CallsReachTheBridgeAsTheShellWouldMakeThem) {
  EXPECT_EQ(answer_line(R"({"cmd":"execute_scan","bytes":"3q2+7w=="})"),
            R"({"err":"invalid args `workspacePath` for command `execute_scan`: command execute_scan expected a value for key workspacePath but the IPC call used a bytes payload"})");
  EXPECT_EQ(answer_line(R"({"cmd":"execute_scan"})"),
            R"({"err":"invalid args `workspacePath` for command `execute_scan`: command execute_scan missing required key workspacePath"})");
  EXPECT_EQ(answer_line(R"({"cmd":"Execute_Scan","args":{"workspacePath":"/w"}})"),
            R"({"err":"Command Execute_Scan not found"})");
  EXPECT_EQ(answer_line(R"({"cmd":"get_engine_telemetry","args":"anything"})"),
            R"({"ok":{"version":"0.2.0-sovereign","is_air_gapped":true,"engine_status":"Sovereign Disinfection Core Active"}})");
}

TEST(Base64, DecodesWithOrWithoutPaddingAndRefusesGarbage) {
  EXPECT_EQ(tessaly::ipc::decode_base64("3q2+7w=="), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(tessaly::ipc::decode_base64("3q2+7w"), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(tessaly::ipc::decode_base64(""), (std::vector<std::uint8_t>{}));
  EXPECT_FALSE(tessaly::ipc::decode_base64("A"));
  EXPECT_FALSE(tessaly::ipc::decode_base64("ab-_"));
}

}  // namespace
