#pragma once
// JSON as the bridge speaks it: objects keep their members in insertion order,
// so records are encoded in the order they are declared.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/checked_text.hpp"

namespace tessaly {
using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that read_json accepts. Calls
// are objects of a few flat members; the bound keeps the recursive work
// nlohmann does on a value (copy, dump, compare, and the copy of every
// member when an object grows) to about 16 KiB of stack in a release build
// and 100 KiB in a debug one, far below the 1 MiB main thread on Windows
// where commands run and the 8 MiB of the context builder thread.
inline constexpr std::size_t kMaxJsonDepth = 128;

enum class JsonReadError {
  invalid,   // not exactly one JSON value (a NUL byte anywhere included)
  too_deep,  // arrays and objects nested deeper than kMaxJsonDepth
};

// Reads `text` as one JSON value. Every JSON text that a page or a console
// line hands the host goes through here. Reading itself takes constant stack
// however deep the text nests.
std::expected<Json, JsonReadError> read_json(std::string_view text);

// Why a too deep text is refused, for callers to put in their own words:
// "arrays and objects nested deeper than 128 levels".
std::string too_deep_reason();

// Writes `value` as dump(-1, ' ', false, replace) does: compact, non-ASCII
// kept as it is, and invalid UTF-8 replaced the way that dump replaces it.
// Every answer the host sends is written by this.
std::string dump_json(const Json& value);

// `prefix`, then `text` as a JSON string exactly as dump_json writes it, then
// `suffix`, in one string allocated once at its final size. For answers that
// carry a large string: its clean runs (most of a report) are copied whole,
// and nothing else holds a second copy.
std::string wrap_json_string(std::string_view prefix, std::string_view text, std::string_view suffix);

// The same for a text known to be valid UTF-8: its parts are escaped one
// after another, and nothing checks them again. A part in a file is read
// twice, in blocks (once to size the string); throws std::system_error when
// it cannot be read.
std::string wrap_json_string(std::string_view prefix, const text::CheckedText& text, std::string_view suffix);

// Takes text written in pieces, in order; a piece is valid only during the call.
using TextSink = std::function<void(std::string_view)>;

// The bytes of wrap_json_string(prefix, text, suffix), handed to `sink` in
// pieces instead of one string: escapes and short runs gathered in blocks of
// 64 KiB, a longer clean run of `text` as it is. Writing a large answer out
// so never holds a second copy of it.
void write_json_string(std::string_view prefix, std::string_view text, std::string_view suffix,
                       const TextSink& sink);

// The same for a text known to be valid UTF-8: one pass over each part,
// escaping only; a part in a file is read in blocks. Throws
// std::system_error when it cannot be read.
void write_json_string(std::string_view prefix, const text::CheckedText& text, std::string_view suffix,
                       const TextSink& sink);

// A JSON string written out as its text comes, in pieces: `prefix`, the
// string and the suffix finish() is given, the same bytes write_json_string
// writes for the whole text at once. Escapes and short runs are gathered in
// blocks of 64 KiB for `sink`, which must outlive the writer.
class JsonStringWriter {
 public:
  JsonStringWriter(std::string_view prefix, const TextSink& sink);
  ~JsonStringWriter();
  JsonStringWriter(const JsonStringWriter&) = delete;
  JsonStringWriter& operator=(const JsonStringWriter&) = delete;

  // The next stretch of the string, valid UTF-8.
  void write(std::string_view text);
  void write(const text::CheckedText& text);
  // Ends the string, then `suffix`, and hands on what is gathered.
  void finish(std::string_view suffix);

 private:
  class Blocks;
  std::unique_ptr<Blocks> blocks_;
};

}  // namespace tessaly
