#include "ipc_console.hpp"

#include <istream>
#include <ostream>
#include <utility>

#include "base64.hpp"
#include "core/command_bridge.hpp"
#include "core/json.hpp"

namespace tessaly::ipc {
namespace {

// Writes the answer line for `answer` (no newline) to `sink`. A text answer
// (a scan report can be hundreds of megabytes) is escaped in blocks straight
// from the text; other values are small.
void encode(const CommandAnswer& answer, const TextSink& sink) {
  if (!answer) return write_json_string("{\"err\":", answer.error(), "}", sink);
  if (const text::CheckedText* text = answer->text()) return write_json_string("{\"ok\":", *text, "}", sink);
  const Json& value = answer->json();
  if (value.is_string()) return write_json_string("{\"ok\":", value.get_ref<const std::string&>(), "}", sink);
  // Invalid UTF-8 cannot reach here (child output is decoded lossily), but a
  // replacing dump keeps the console alive whatever a handler returns.
  sink("{\"ok\":" + dump_json(value) + "}");
}

std::string encode(const CommandAnswer& answer) {
  std::string text;
  encode(answer, [&](std::string_view piece) { text.append(piece); });
  return text;
}

std::string protocol_error(std::string_view why) {
  return encode(std::unexpected("tessaly-ipc: " + std::string(why)));
}

}  // namespace

std::string answer_line(std::string_view line, CommandDispatch dispatch) {
  std::string text;
  write_answer(line, dispatch, [&](std::string_view piece) { text.append(piece); });
  return text;
}

void write_answer(std::string_view line, CommandDispatch dispatch, const TextSink& sink) {
  const auto refuse = [&](std::string_view why) { sink(protocol_error(why)); };
  auto read = read_json(line);
  if (!read) {
    return refuse(read.error() == JsonReadError::too_deep ? "the line has " + too_deep_reason()
                                                          : "the line is not valid JSON");
  }
  Json& request = *read;
  if (!request.is_object()) return refuse("a call must be a JSON object");

  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    return refuse("a call needs \"cmd\" with a string value");
  }
  CommandCall call{.name = cmd->get<std::string>(), .payload = Json::object()};

  const auto args = request.find("args");
  const auto bytes = request.find("bytes");
  if (args != request.end() && bytes != request.end()) {
    return refuse("a call has \"args\" or \"bytes\", not both");
  }
  // Moved, not copied: a line decides how big the argument tree is.
  if (args != request.end()) call.payload = std::move(*args);
  if (bytes != request.end()) {
    if (!bytes->is_string()) return refuse("\"bytes\" must be a base64 string");
    auto decoded = decode_base64(bytes->get_ref<const std::string&>());
    if (!decoded) return refuse("\"bytes\" is not valid base64");
    call.payload = std::move(*decoded);
  }

  // The answer goes out as it is encoded, so only the first reply counts.
  bool answered = false;
  const bool handled = dispatch(call, [&](CommandAnswer answer) {
    if (answered) return;
    answered = true;
    encode(answer, sink);
  });
  if (!handled) return encode(std::unexpected(command_not_found(call.name)), sink);
  if (!answered) refuse("the command gave no answer");
}

void run_console(std::istream& in, std::ostream& out, CommandDispatch dispatch) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    write_answer(line, dispatch, [&](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
    out << '\n' << std::flush;
  }
}

}  // namespace tessaly::ipc
