#include "ipc_console.hpp"

#include <algorithm>
#include <array>
#include <istream>
#include <optional>
#include <ostream>
#include <utility>

#include "base64.hpp"
#include "core/command_bridge.hpp"
#include "core/json.hpp"
#include "output_writer.hpp"

namespace tessaly::ipc {
namespace {

// Writes the answer line for `answer` (no newline) to `sink`. A text answer
// (a scan report can be hundreds of megabytes) is escaped in blocks straight
// from the text; other values are small.
void encode(const CommandAnswer& answer, const TextSink& sink) {
  if (!answer) {
    return answer.error().visit([&](const auto& text) { write_json_string("{\"err\":", text, "}", sink); });
  }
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

// Appends `piece` to `line`, growing it by doubling but never past `limit`:
// std::string's own growth may double a line near the bound to twice it.
void append_bounded(std::string& line, std::string_view piece, std::size_t limit) {
  const std::size_t needed = line.size() + piece.size();
  if (needed > line.capacity()) {
    std::string bigger;
    // An empty string reserves exactly what it is asked for.
    bigger.reserve(std::min(std::max(needed, 2 * line.capacity()), limit));
    bigger.append(line);
    line.swap(bigger);
  }
  line.append(piece);
}

}  // namespace

std::string answer_line(std::string_view line, CommandDispatch dispatch, Reports reports) {
  std::string text;
  write_answer(line, dispatch, [&](std::string_view piece) { text.append(piece); }, reports);
  return text;
}

void write_answer(std::string_view line, CommandDispatch dispatch, const TextSink& sink, Reports reports) {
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

  // A report that goes out as the engine writes it: its answer's head, then
  // the text as it comes.
  std::optional<JsonStringWriter> streamed;
  const engine::ReportStream report{
      .starts = [&] { streamed.emplace("{\"ok\":", sink); },
      .write = [&](std::string_view text) { streamed->write(text); },
  };
  CommandControl control;
  if (reports == Reports::streamed) control.engine.report = &report;

  // The answer goes out as it is encoded, so only the first reply counts.
  bool answered = false;
  const bool handled = dispatch(call, control, [&](CommandAnswer answer) {
    if (answered) return;
    answered = true;
    if (!streamed) return encode(answer, sink);
    // What is left of the report (nothing, normally). An answer that is no
    // text cannot take back the head already written: the line ends as a
    // whole answer all the same.
    if (answer && answer->text() != nullptr) streamed->write(*answer->text());
    streamed->finish("}");
  });
  if (!handled) return encode(std::unexpected(command_not_found(call.name)), sink);
  if (!answered) refuse("the command gave no answer");
}

LineRead read_line(std::istream& in, std::string& line, std::size_t max_bytes) {
  line.clear();
  // One byte more than the bound is kept: it may be the '\r' of "\r\n".
  const std::size_t keep = max_bytes + 1;
  bool too_long = false;
  bool read_any = false;
  std::array<char, kLineReadChunkBytes + 1> chunk;  // + 1: getline's NUL
  for (;;) {
    // getline stops at '\n' (taken, not stored), at the end of input or
    // with the chunk full (failbit alone); a line may hold NUL bytes, so
    // what was stored comes from gcount.
    in.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto taken = static_cast<std::size_t>(in.gcount());
    const bool at_end = in.eof();
    const bool chunk_full = !at_end && in.fail();
    if (chunk_full && taken != kLineReadChunkBytes) return LineRead::end;  // a broken stream
    const bool ended = !at_end && !chunk_full;
    const std::size_t stored = ended ? taken - 1 : taken;
    read_any = read_any || taken > 0;
    if (!too_long && line.size() + stored > keep) {
      too_long = true;
      line.clear();
    }
    if (!too_long) append_bounded(line, std::string_view(chunk.data(), stored), keep);
    if (chunk_full) {
      in.clear();
      continue;
    }
    if (!read_any) return LineRead::end;
    if (too_long) return LineRead::too_long;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > max_bytes) {
      line.clear();
      return LineRead::too_long;
    }
    return LineRead::line;
  }
}

void run_console(std::istream& in, std::ostream& out, CommandDispatch dispatch, std::size_t max_line_bytes,
                 Reports reports) {
  OutputWriter output(out);
  const TextSink write = [&](std::string_view piece) { output.write(piece); };
  std::string line;
  for (LineRead read; (read = read_line(in, line, max_line_bytes)) != LineRead::end;) {
    if (read == LineRead::too_long) {
      write(protocol_error("the line is longer than " + std::to_string(max_line_bytes) + " bytes"));
    } else {
      write_answer(line, dispatch, write, reports);
    }
    output.write("\n");
    output.flush();
  }
}

}  // namespace tessaly::ipc
