#include "ipc_console.hpp"

#include <istream>
#include <optional>
#include <ostream>
#include <utility>

#include "base64.hpp"
#include "command_bridge.hpp"
#include "json.hpp"

namespace tessaly::ipc {
namespace {

std::string encode(const CommandResult& result) {
  // A text answer (a scan report can be hundreds of megabytes) is escaped
  // straight into the answer line; other values are small.
  if (!result) return wrap_json_string("{\"err\":", result.error(), "}");
  if (result->is_string()) return wrap_json_string("{\"ok\":", result->get_ref<const std::string&>(), "}");
  // Invalid UTF-8 cannot reach here (child output is decoded lossily), but a
  // replacing dump keeps the console alive whatever a handler returns.
  return "{\"ok\":" + dump_json(*result) + "}";
}

std::string protocol_error(std::string_view why) {
  return encode(std::unexpected("tessaly-ipc: " + std::string(why)));
}

}  // namespace

std::string answer_line(std::string_view line, CommandDispatch dispatch) {
  auto read = read_json(line);
  if (!read) {
    return protocol_error(read.error() == JsonReadError::too_deep
                              ? "the line has " + too_deep_reason()
                              : "the line is not valid JSON");
  }
  Json& request = *read;
  if (!request.is_object()) return protocol_error("a call must be a JSON object");

  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    return protocol_error("a call needs \"cmd\" with a string value");
  }
  CommandCall call{.name = cmd->get<std::string>(), .payload = Json::object()};

  const auto args = request.find("args");
  const auto bytes = request.find("bytes");
  if (args != request.end() && bytes != request.end()) {
    return protocol_error("a call has \"args\" or \"bytes\", not both");
  }
  // Moved, not copied: a line decides how big the argument tree is.
  if (args != request.end()) call.payload = std::move(*args);
  if (bytes != request.end()) {
    if (!bytes->is_string()) return protocol_error("\"bytes\" must be a base64 string");
    auto decoded = decode_base64(bytes->get_ref<const std::string&>());
    if (!decoded) return protocol_error("\"bytes\" is not valid base64");
    call.payload = std::move(*decoded);
  }

  std::optional<std::string> answer;
  const bool handled = dispatch(call, [&](CommandResult result) {
    answer = encode(result);
  });
  if (!handled) return encode(std::unexpected(command_not_found(call.name)));
  if (!answer) return protocol_error("the command gave no answer");
  return std::move(*answer);
}

void run_console(std::istream& in, std::ostream& out, CommandDispatch dispatch) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out << answer_line(line, dispatch) << '\n' << std::flush;
  }
}

}  // namespace tessaly::ipc
