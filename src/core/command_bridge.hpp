#pragma once
// The command bridge: the four commands the web UI may call, the reading of
// their arguments and the one place where handler results become answers.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/command_result.hpp"
#include "core/engine/engine_runner.hpp"
#include "core/json.hpp"
#include "platform/child_stop.hpp"

namespace tessaly {

struct CommandCall {
  std::string name;  // exactly as the page wrote it
  // JSON arguments (normally an object), or a raw byte body.
  std::variant<Json, std::vector<std::uint8_t>> payload = Json::object();
};

// Sends the one answer of a call: a success value, or a command error text.
using Reply = std::function<void(CommandAnswer)>;

// How a command runs: an engine run (scan, clean), a dialog run as a child
// program, or an answer made at once.
enum class CommandKind { engine_run, dialog, immediate };

// The names of the command table, in its order.
std::vector<std::string_view> command_names();

// The kind of the command named exactly `name`; nothing for a name outside
// the table.
std::optional<CommandKind> command_kind(std::string_view name);

// How a command's child programs are followed and stopped.
struct CommandControl {
  engine::RunHooks engine;
  // Ends the folder dialog.
  platform::ChildStop* dialog_stop = nullptr;
};

// Runs the command named by `call` (which must be in the table) to its end
// on the calling thread and returns its answer. Nothing a handler throws
// escapes; it becomes a command error.
CommandAnswer run_command(const CommandCall& call, const CommandControl& control);

// Matches the name byte for byte against the command table. Not in the table:
// returns false and does not call `reply` (the caller answers with
// command_not_found). In the table: runs the command to its end on the calling
// thread, calls `reply` exactly once, then returns true. Nothing a handler
// throws escapes; it becomes a command error.
bool dispatch_command(const CommandCall& call, const Reply& reply);

// The same, with the command's child programs followed by `control`.
bool dispatch_command_with_control(const CommandCall& call, const CommandControl& control, const Reply& reply);

// The argument `key` of `command` as text, or the argument error to answer.
std::expected<std::string, std::string> read_string_argument(const CommandCall& call,
                                                             std::string_view command,
                                                             std::string_view key);

// How an argument error names a JSON value that is not a string:
// "null", "boolean `true`", "integer `-5`", "floating point `1.5`", "sequence", "map".
std::string describe_unexpected_value(const Json& value);

// "Command {name} not found", the answer to a name outside the table.
std::string command_not_found(std::string_view name);

}  // namespace tessaly
