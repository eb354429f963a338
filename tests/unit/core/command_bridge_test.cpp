/*
 * Checks how a command's string argument is read and how a command is dispatched by name. Calls
 * are built from JSON text or raw bytes; the argument cases go through read_string_argument and
 * compare the full error text, because callers see that wording. The dispatch cases hand
 * dispatch_command a reply that records what it is given. Its return value tells whether the name
 * is a command, while success or failure arrives through the reply, so both are checked.
 */
#include "core/command_bridge.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

using tessaly::CommandCall;
using tessaly::CommandResult;
using tessaly::Json;

// The text must be valid JSON, since parse throws otherwise. It need not be an object: arrays,
// strings and null are used on purpose.
CommandCall call_with(std::string name, std::string_view args_json) {
  return CommandCall{.name = std::move(name), .payload = Json::parse(args_json)};
}

// Folds both outcomes into one string for the table below. The "ok:" prefix keeps an accepted
// empty text, which gives just "ok:", apart from an error.
std::string scan_error(std::string_view args_json) {
  auto value = tessaly::read_string_argument(call_with("execute_scan", args_json), "execute_scan",
                                             "workspacePath");
  return value ? "ok:" + *value : value.error();
}

// Both pointers refer to string literals, which last for the whole run, so nothing is owned or
// copied.
struct ArgumentCase {
  const char* args;
  const char* expected;  // "ok:<text>" or the exact argument error
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.args; }

class ReadStringArgument : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ReadStringArgument, AnswersTheTextOrTheExactError) {
  EXPECT_EQ(scan_error(GetParam().args), GetParam().expected) << GetParam().args;
}


INSTANTIATE_TEST_SUITE_P(
    Cases, ReadStringArgument,
    testing::Values(
        ArgumentCase{R"({"workspacePath":"C:\\My Repo"})", "ok:C:\\My Repo"},
        ArgumentCase{R"({"workspacePath":""})", "ok:"},
        ArgumentCase{R"({"workspacePath":"  a\u00e9\n "})", "ok:  a\xC3\xA9\n "},
        ArgumentCase{R"({"workspacePath":"/w","extra":[1,2],"x":null})", "ok:/w"},
        ArgumentCase{R"({})",
                     "invalid args `workspacePath` for command `execute_scan`: command execute_scan "
                     "missing required key workspacePath"},
        ArgumentCase{R"({"workspacepath":"/w"})",
                     "invalid args `workspacePath` for command `execute_scan`: command execute_scan "
                     "missing required key workspacePath"},
        ArgumentCase{R"(["workspacePath"])",
                     "invalid args `workspacePath` for command `execute_scan`: command execute_scan "
                     "missing required key workspacePath"},
        ArgumentCase{R"("workspacePath")",
                     "invalid args `workspacePath` for command `execute_scan`: command execute_scan "
                     "missing required key workspacePath"},
        ArgumentCase{R"({"workspacePath":null})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: null, "
                     "expected a string"},
        ArgumentCase{R"({"workspacePath":true})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: boolean "
                     "`true`, expected a string"},
        ArgumentCase{R"({"workspacePath":false})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: boolean "
                     "`false`, expected a string"},
        ArgumentCase{R"({"workspacePath":-5})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: integer "
                     "`-5`, expected a string"},
        ArgumentCase{R"({"workspacePath":18446744073709551615})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: integer "
                     "`18446744073709551615`, expected a string"},
        ArgumentCase{R"({"workspacePath":-9223372036854775808})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: integer "
                     "`-9223372036854775808`, expected a string"},
        ArgumentCase{R"({"workspacePath":1.5})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: floating "
                     "point `1.5`, expected a string"},
        ArgumentCase{R"({"workspacePath":1.0})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: floating "
                     "point `1.0`, expected a string"},
        ArgumentCase{R"({"workspacePath":-2e-3})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: floating "
                     "point `-0.002`, expected a string"},
        ArgumentCase{R"({"workspacePath":1e21})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: floating "
                     "point `1000000000000000000000.0`, expected a string"},
        ArgumentCase{R"({"workspacePath":0.1})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: floating "
                     "point `0.1`, expected a string"},
        ArgumentCase{R"({"workspacePath":18446744073709551616})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: floating "
                     "point `18446744073709552000.0`, expected a string"},
        ArgumentCase{R"({"workspacePath":[]})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: "
                     "sequence, expected a string"},
        ArgumentCase{R"({"workspacePath":{"path":"/w"}})",
                     "invalid args `workspacePath` for command `execute_scan`: invalid type: map, "
                     "expected a string"}),
    [](const testing::TestParamInfo<ArgumentCase>& c) { return "case" + std::to_string(c.index); });

// Bytes have their own reason, distinct from the missing key, and the error carries the command's
// name, here execute_clean.
TEST(ReadStringArgumentBytes, ABytesPayloadIsRefusedByName) {
  const CommandCall call{.name = "execute_clean", .payload = std::vector<std::uint8_t>{1, 2, 3}};
  const auto value = tessaly::read_string_argument(call, "execute_clean", "workspacePath");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(),
            "invalid args `workspacePath` for command `execute_clean`: command execute_clean "
            "expected a value for key workspacePath but the IPC call used a bytes payload");
}

// Collects answers in a list rather than a single slot, so a second answer to the same call would
// show. The reply captures this, so the recorder must outlive every use of it.
struct Recorder {
  std::vector<CommandResult> answers;
  tessaly::Reply reply() {
    return [this](tessaly::CommandAnswer result) { answers.push_back(tessaly::to_result(result)); };
  }
};

// Names are matched exactly: a different case, a blank, a line break or a shortened or longened
// name is not a command. Declining means returning false and leaving the reply unused, so the
// caller can still answer itself.
TEST(Dispatch, NamesOutsideTheTableAreDeclinedWithoutAnAnswer) {
  for (const char* name : {"Execute_scan", "execute_scan ", " execute_scan", "execute", "EXECUTE_CLEAN",
                           "select_folder\n", "get_engine_telemetry2", "", "window.minimize"}) {
    Recorder recorder;
    EXPECT_FALSE(tessaly::dispatch_command(call_with(name, "{}"), recorder.reply())) << name;
    EXPECT_TRUE(recorder.answers.empty()) << name;
  }
  // The two spaces are intended: one ends the name that was asked for, the other belongs to the
  // message.
  EXPECT_EQ(tessaly::command_not_found("execute_scan "), "Command execute_scan  not found");
}

TEST(Dispatch, TelemetryIgnoresItsArgumentsAndAnswersTheFixedRecordOnce) {
  const std::vector<CommandCall> calls = {
      call_with("get_engine_telemetry", "{}"),
      call_with("get_engine_telemetry", R"({"workspacePath":42})"),
      call_with("get_engine_telemetry", "null"),
      call_with("get_engine_telemetry", "[1,2]"),
      CommandCall{.name = "get_engine_telemetry", .payload = std::vector<std::uint8_t>{0xFF}},
  };
  for (const CommandCall& call : calls) {
    // A new recorder for each call, so the count below covers that call alone.
    Recorder recorder;
    ASSERT_TRUE(tessaly::dispatch_command(call, recorder.reply()));
    ASSERT_EQ(recorder.answers.size(), 1u);
    ASSERT_TRUE(recorder.answers[0]);
    // The record is compared as text, so the order of its keys matters as well as their values.
    EXPECT_EQ(recorder.answers[0]->dump(),
              R"({"version":"0.2.0-sovereign","is_air_gapped":true,"engine_status":"Sovereign Disinfection Core Active"})");
  }
}

// The name is known, so dispatch returns true even though the argument is wrong; the error comes
// through the reply, once. The list [1] in place of a path is refused while the argument is read.
TEST(Dispatch, ArgumentErrorsAreAnsweredOnceAsCommandErrors) {
  for (const char* name : {"execute_scan", "execute_clean"}) {
    Recorder recorder;
    ASSERT_TRUE(tessaly::dispatch_command(call_with(name, R"({"workspacePath":[1]})"), recorder.reply()));
    ASSERT_EQ(recorder.answers.size(), 1u);
    ASSERT_FALSE(recorder.answers[0]);
    // Starts from a std::string because two character pointers cannot be joined with +.
    EXPECT_EQ(recorder.answers[0].error(), std::string("invalid args `workspacePath` for command `") +
                                               name + "`: invalid type: sequence, expected a string");
  }
}

}  // namespace
