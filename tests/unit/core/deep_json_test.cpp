// Deeply nested calls from a page or a console line: refused past the bound,
// and at the bound handled within the stack the UI thread has on Windows.
#include <gtest/gtest.h>

#include <string>

#include "core/command_bridge.hpp"
#include "ipc_console.hpp"
#include "core/json.hpp"
#include "platform/thread.hpp"
#include "shell/bridge/page_bridge.hpp"

namespace {

using tessaly::Json;
using tessaly::kMaxJsonDepth;

// `depth` nested arrays.
std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A page message whose arguments are {"workspacePath": <arguments_value>}.
std::string page_message(const std::string& workspace_value, const std::string& extra = "0") {
  const std::string arguments = R"({"workspacePath":)" + workspace_value + "}";
  return R"({"call":1,"secret":"s","origin":"o","name":"execute_scan","extra":)" + extra + R"(,"json":)" +
         Json(arguments).dump() + "}";
}

std::string page_outcome(const std::string& message) {
  auto parsed = tessaly::shell::parse_page_message(message);
  if (!parsed) return parsed.error().reason;
  auto workspace = tessaly::read_string_argument(parsed->call, "execute_scan", "workspacePath");
  return workspace ? "ok:" + *workspace : workspace.error();
}

constexpr const char* kSequenceError =
    "invalid args `workspacePath` for command `execute_scan`: invalid type: sequence, expected a string";

TEST(DeepPageMessage, IsRefusedPastTheBoundAndReadAtIt) {
  // The arguments object takes one level, the message object one.
  EXPECT_EQ(page_outcome(page_message(arrays(kMaxJsonDepth - 1))), kSequenceError);
  EXPECT_EQ(page_outcome(page_message(arrays(kMaxJsonDepth))),
            "the arguments have arrays and objects nested deeper than 128 levels");
  EXPECT_EQ(page_outcome(page_message(arrays(20000))),
            "the arguments have arrays and objects nested deeper than 128 levels");
  EXPECT_EQ(page_outcome(page_message("\"/w\"", arrays(kMaxJsonDepth - 1))), "ok:/w");
  EXPECT_EQ(page_outcome(page_message("\"/w\"", arrays(20000))),
            "the message has arrays and objects nested deeper than 128 levels");
  EXPECT_EQ(page_outcome(page_message("\"/w\"") + std::string("\0", 1) + "}"),
            "the message is not a JSON object");
}

TEST(DeepCalls, AtTheBoundFitInTheStackOfTheWindowsMainThread) {
  // Commands run on the UI thread, whose stack on Windows is 1 MiB. A release
  // build needs about 16 KiB of it here, a debug build about 100 KiB and the
  // sanitizer build about 350 KiB: this also holds under the sanitizers.
  constexpr std::size_t kStackBytes = 1024 * 1024;
  const std::string deepest = std::string(kMaxJsonDepth / 2, '[') + "{}" +
                              std::string(kMaxJsonDepth / 2, ']');
  std::string console_answer;
  std::string page_answer;
  bool copies_equal = false;
  const auto ran = tessaly::platform::run_on_thread(kStackBytes, [&]() noexcept {
    console_answer = tessaly::ipc::answer_line(
        R"({"cmd":"execute_scan","args":{"workspacePath":)" + arrays(kMaxJsonDepth - 2) + "}}");
    page_answer = page_outcome(page_message(arrays(kMaxJsonDepth - 1)));
    auto value = tessaly::read_json(deepest);
    if (!value) return;
    const Json copy = *value;
    copies_equal = copy == *value && copy.dump() == deepest;
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(console_answer, std::string(R"({"err":")") + kSequenceError + "\"}");
  EXPECT_EQ(page_answer, kSequenceError);
  EXPECT_TRUE(copies_equal);
}

}  // namespace
