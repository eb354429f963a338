/*
 * Looks a call's name up in a fixed table and runs that row's handler on the calling thread, so
 * that a value, an error text or a thrown exception all end as one CommandAnswer. The engine rows
 * first read the workspace path from the JSON arguments, and a failed read is answered before the
 * engine is reached. The text helpers word those argument errors and join block-wise texts into
 * one string. Nothing is kept between calls: the table is constant, and hooks and stops come in
 * with the control.
 */
#include "core/command_bridge.hpp"

#include <array>
#include <charconv>
#include <exception>
#include <ostream>
#include <system_error>

#include "core/desktop/folder_picker.hpp"
#include "core/engine/engine_runner.hpp"
#include "core/engine/engine_telemetry.hpp"

namespace tessaly {
namespace {

constexpr std::string_view kWorkspacePath = "workspacePath";

using Handler = CommandAnswer (*)(const CommandCall&, const CommandControl&);

// Run is a template argument rather than a parameter, so the table's lambdas need no capture and
// still convert to the plain function pointer Handler.
template <CommandAnswer (*Run)(const std::string&, const engine::RunHooks&)>
CommandAnswer with_workspace(const CommandCall& call, std::string_view command,
                             const CommandControl& control) {
  auto workspace = read_string_argument(call, command, kWorkspacePath);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  return Run(*workspace, control.engine);
}

struct Command {
  std::string_view name;
  CommandKind kind;
  Handler handler;
};

// A lambda without captures cannot see its own row, so the engine rows repeat their name. That
// copy only goes into argument error texts, but it must be kept equal to the row's name. Row order
// is also the order command_names() reports.
constexpr std::array<Command, 4> kCommands = {{
    {"execute_scan", CommandKind::engine_run,
     [](const CommandCall& c, const CommandControl& control) {
       return with_workspace<engine::execute_scan>(c, "execute_scan", control);
     }},
    {"execute_clean", CommandKind::engine_run,
     [](const CommandCall& c, const CommandControl& control) {
       return with_workspace<engine::execute_clean>(c, "execute_clean", control);
     }},
    {"select_folder", CommandKind::dialog,
     [](const CommandCall&, const CommandControl& control) -> CommandAnswer {
       // The stop is null when the call came through dispatch_command, which passes a default
       // control.
       return desktop::select_folder(control.dialog_stop);
     }},
    {"get_engine_telemetry", CommandKind::immediate,
     [](const CommandCall&, const CommandControl&) -> CommandAnswer { return engine::get_engine_telemetry(); }},
}};

// The pointer leads into the constant table, so it stays valid for the life of the program.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// The shortest digits that read back as the same double, written out
// without an exponent (1e300 is a 1 and 300 zeros), with ".0" when whole.
std::string shortest_fixed(double value) {
  // The longest shortest-form double, such as -1.2345678901234567e-308, takes 24 characters, so
  // the buffer has room to spare.
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::scientific);
  const std::string_view sci(buffer.data(), ec == std::errc{} ? end : buffer.data());
  const std::size_t e = sci.find('e');
  if (e == std::string_view::npos) return std::string(sci);  // inf or nan

  std::string text;
  std::string_view mantissa = sci.substr(0, e);
  if (mantissa.front() == '-') {
    text.push_back('-');
    mantissa.remove_prefix(1);
  }
  // With the point dropped, the value is the digits plus a position: -125 arrives as -1.25e+02,
  // giving digits 125 and exponent 2.
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  const std::string_view exponent_text = sci.substr(e + 1);
  // from_chars accepts a minus but no plus, and to_chars writes e+02, so a plus has to be stepped
  // over or the exponent would stay 0.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);

  // The point goes after digit number exponent + 1.
  const long point = exponent + 1L;
  const long count = static_cast<long>(digits.size());
  // 0.00015 is 1.5e-04: point is -3, so three zeros go between "0." and 15.
  if (point <= 0) {
    text.append("0.").append(static_cast<std::size_t>(-point), '0').append(digits);
  } else if (point >= count) {
    // 1500 is 1.5e+03: point 4 with 2 digits adds two zeros, giving 1500.0. Zero itself has one
    // digit and point 1, giving 0.0.
    text.append(digits).append(static_cast<std::size_t>(point - count), '0').append(".0");
  } else {
    // 12.5 is 1.25e+01: point 2 splits 125 into 12 and 5.
    text.append(digits, 0, static_cast<std::size_t>(point))
        .append(".")
        .append(digits, static_cast<std::size_t>(point));
  }
  return text;
}

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const Command& command : kCommands) names.push_back(command.name);
  return names;
}

Json CommandValue::to_json() const {
  const text::CheckedText* checked = text();
  if (checked == nullptr) return json();
  std::string joined;
  joined.reserve(checked->size());
  checked->for_each_block([&](std::string_view block) { joined.append(block); });
  return Json(std::move(joined));
}

std::string CommandError::message() const {
  if (const text::CheckedText* text = checked()) {
    std::string joined;
    joined.reserve(text->size());
    text->for_each_block([&](std::string_view block) { joined.append(block); });
    return joined;
  }
  // Cannot throw for a wrong alternative, since the only other one was ruled out above.
  return std::get<std::string>(text_);
}

std::ostream& operator<<(std::ostream& out, const CommandError& error) { return out << error.message(); }

// Signed and unsigned integers are read through their own 64-bit types, so values above the signed
// maximum keep their digits. A string falls through to the last return, as read_string_argument
// only asks about values that are not strings.
std::string describe_unexpected_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + shortest_fixed(value.get<double>()) + "`";
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::string:
    case Json::value_t::discarded:
      break;
  }
  return "unexpected value";
}

std::expected<std::string, std::string> read_string_argument(const CommandCall& call,
                                                             std::string_view command,
                                                             std::string_view key) {
  // A missing path on a scan reads: invalid args `workspacePath` for command `execute_scan`:
  // command execute_scan missing required key workspacePath.
  const auto fail = [&](std::string reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return std::unexpected(std::move(text));
  };

  const Json* args = std::get_if<Json>(&call.payload);
  if (args == nullptr) {
    std::string reason = "command ";
    reason.append(command).append(" expected a value for key ").append(key);
    reason.append(" but the IPC call used a bytes payload");
    return fail(std::move(reason));
  }
  // A JSON payload that is not an object, such as an array, is answered like an object without the
  // key.
  const auto member = args->is_object() ? args->find(key) : args->end();
  if (member == args->end()) {
    std::string reason = "command ";
    reason.append(command).append(" missing required key ").append(key);
    return fail(std::move(reason));
  }
  // A key that is present but null lands here, not in the missing case: "invalid type: null,
  // expected a string". An empty string passes.
  if (!member->is_string()) {
    return fail("invalid type: " + describe_unexpected_value(*member) + ", expected a string");
  }
  return member->get<std::string>();
}

std::string command_not_found(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

// Lets a caller choose how to run a command before running it; CommandQueue::dispatch uses it to
// tell immediate commands from those for its worker.
std::optional<CommandKind> command_kind(std::string_view name) {
  const Command* command = find_command(name);
  if (command == nullptr) return std::nullopt;
  return command->kind;
}

CommandAnswer run_command(const CommandCall& call, const CommandControl& control) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return std::unexpected(command_not_found(call.name));
  // The try covers the handler alone. The message is copied into a string while the exception
  // still exists; something thrown that is not a std::exception carries no text, so the command's
  // name stands in for it.
  try {
    return command->handler(call, control);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("unexpected failure in ") + std::string(command->name));
  }
}

bool dispatch_command(const CommandCall& call, const Reply& reply) {
  return dispatch_command_with_control(call, CommandControl{}, reply);
}

// The lookup comes first so that an unknown name leaves reply untouched. reply is called outside
// run_command's try, so an exception thrown by reply itself reaches the caller.
bool dispatch_command_with_control(const CommandCall& call, const CommandControl& control, const Reply& reply) {
  if (find_command(call.name) == nullptr) return false;
  reply(run_command(call, control));
  return true;
}

}  // namespace tessaly
