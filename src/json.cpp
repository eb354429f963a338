#include "json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/text.hpp"

namespace tessaly {

std::expected<Json, JsonReadError> read_json(std::string_view text) {
  // nlohmann's reader takes a NUL byte for the end of the input and would
  // accept whatever came before it; a raw NUL is never part of JSON text.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(JsonReadError::invalid);

  // The parser keeps its own stack on the heap; the callback sees the depth
  // of every container before it is built and drops what lies too deep, so
  // no value deeper than the bound ever exists.
  bool too_deep = false;
  const Json::parser_callback_t bound = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    if (event != Json::parse_event_t::object_start && event != Json::parse_event_t::array_start) {
      return true;
    }
    if (static_cast<std::size_t>(depth) < kMaxJsonDepth) return true;
    too_deep = true;
    return false;
  };
  Json value = Json::parse(text, bound, /*allow_exceptions=*/false);
  if (too_deep) return std::unexpected(JsonReadError::too_deep);
  if (value.is_discarded()) return std::unexpected(JsonReadError::invalid);
  return value;
}

std::string too_deep_reason() {
  return "arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

namespace {

// How dump escapes U+0000..U+001F: the short form where JSON has one, else
// \u00xx in lower-case hex. DEL, '/' and non-ASCII bytes stay as they are.
constexpr std::array<std::string_view, 32> kControlEscapes = {
    "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
    "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
    "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
    "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};

// The escape dump writes for byte `c` in a string; empty for a byte it
// writes as it is.
constexpr std::string_view escape_of(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  if (byte < kControlEscapes.size()) return kControlEscapes[byte];
  if (c == '"') return "\\\"";
  if (c == '\\') return "\\\\";
  return {};
}

// Each byte as it is written inside a JSON string: itself, or its escape.
struct Written {
  std::array<char, 8> bytes{};
  std::uint8_t size = 0;
};
constexpr std::array<Written, 256> kWritten = [] {
  std::array<Written, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    const std::string_view escape = escape_of(static_cast<char>(c));
    if (escape.empty()) {
      table[c].bytes[0] = static_cast<char>(c);
      table[c].size = 1;
    } else {
      std::ranges::copy(escape, table[c].bytes.begin());
      table[c].size = static_cast<std::uint8_t>(escape.size());
    }
  }
  return table;
}();

// Room a writer may scribble on past its end: a byte's escape is written
// as one 8-byte block, of which only its size counts.
constexpr std::size_t kSlack = 8;

// Whether any of the 8 bytes in `word` needs an escape: a control character,
// a quote or a backslash. Exact for the word as a whole.
bool needs_escape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const auto has_zero = [&](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  const bool has_control = ((word - kOnes * 0x20) & ~word & kHigh) != 0;
  return has_control || has_zero(word ^ (kOnes * '"')) || has_zero(word ^ (kOnes * '\\'));
}

std::size_t escaped_size(std::string_view text) {
  std::size_t size = 2;  // the quotes
  for (const char c : text) size += kWritten[static_cast<std::uint8_t>(c)].size;
  return size;
}

// Clean words (most of a report) are copied whole; a word with something to
// escape goes byte by byte, without a branch per byte. Writes up to kSlack
// bytes past the end it returns.
char* write_escaped(std::string_view text, char* out) {
  *out++ = '"';
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in != end) {
    if (end - in >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, in, 8);
      if (!needs_escape(word)) {
        std::memcpy(out, in, 8);
        in += 8;
        out += 8;
        continue;
      }
    }
    for (const char* const stop = std::min(end, in + 8); in != stop; ++in) {
      const Written& written = kWritten[static_cast<std::uint8_t>(*in)];
      std::memcpy(out, written.bytes.data(), 8);
      out += written.size;
    }
  }
  *out++ = '"';
  return out;
}

}  // namespace

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string wrap_json_string(std::string_view prefix, std::string_view text, std::string_view suffix) {
  std::string out;
  if (text::valid_utf8_prefix(text) != text.size()) {
    // Rare (command texts are decoded before they get here): dump's own
    // replacement rules decide the bytes.
    const std::string dumped = dump_json(Json(std::string(text)));
    out.reserve(prefix.size() + dumped.size() + suffix.size());
    out.append(prefix).append(dumped).append(suffix);
    return out;
  }
  const std::size_t size = prefix.size() + escaped_size(text) + suffix.size();
  out.resize_and_overwrite(size + kSlack, [&](char* data, std::size_t) {
    char* end = std::ranges::copy(prefix, data).out;
    end = write_escaped(text, end);
    return static_cast<std::size_t>(std::ranges::copy(suffix, end).out - data);
  });
  return out;
}

}  // namespace tessaly
