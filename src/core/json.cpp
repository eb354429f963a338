#include "core/json.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <cstdint>
#include <cstring>
#include <exception>

#include "core/json_escape.hpp"
#include "platform/text.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
struct alignas(16) Written {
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

// Words are read 8 bytes at a time with memcpy, so the first byte in memory
// is the lowest of the word.
static_assert(std::endian::native == std::endian::little, "the escaper reads words little-endian");

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;

// The bytes of `word` (8 bytes, in memory order) that are below 0x20 get
// their high bit set; nothing else is set. Exact: no carry crosses a byte.
std::uint64_t control_bytes(std::uint64_t word) {
  return ~(((word & kLow7) + kOnes * (0x80 - 0x20)) | word) & kHigh;
}
std::uint64_t zero_bytes(std::uint64_t word) { return ~(((word & kLow7) + kLow7) | word) & kHigh; }

// The bytes of `word` that need an escape: controls, quotes and backslashes.
std::uint64_t escape_marks(std::uint64_t word) {
  return control_bytes(word) | zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
}

// How many bytes of a word are marked. (std::popcount is a library call on
// baseline x86-64; the marks sit on the top bit of a byte, so one multiply
// adds them up in the top byte.)
std::size_t marked_count(std::uint64_t marks) { return static_cast<std::size_t>(((marks >> 7) * kOnes) >> 56); }

// Which byte of a word its first mark sits on.
int first_marked(std::uint64_t marks) { return std::countr_zero(marks) / 8; }

std::uint8_t byte_at(std::uint64_t word, int index) { return static_cast<std::uint8_t>(word >> (8 * index)); }

// The size of `text` as dump writes it inside a string, quotes included.
// Counts 8 bytes at a time: one per escape, and for the rare control
// character the rest of its escape.
std::size_t escaped_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  const char* in = text.data();
  const char* const end = in + text.size();
  for (; end - in >= 8; in += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, in, 8);
    const std::uint64_t marks = escape_marks(word);
    if (marks == 0) continue;
    size += marked_count(marks);
    for (std::uint64_t controls = control_bytes(word); controls != 0; controls &= controls - 1) {
      const int index = first_marked(controls);
      size += kWritten[byte_at(word, index)].size - 2u;
    }
  }
  for (; in != end; ++in) size += kWritten[static_cast<std::uint8_t>(*in)].size - 1u;
  return size;
}

constexpr std::size_t kSlack = json_escape::kEscapeSlack;
// The most bytes one input byte becomes (\u00xx).
constexpr std::size_t kLongestEscape = 6;

// Writes one byte as dump writes it inside a string: an 8-byte store of its
// table entry, of which the entry's size counts. No branch, so a run dense
// with quotes and line breaks (a JSON report: one escape in every few bytes)
// costs the same per byte as any other.
char* write_byte(std::uint8_t byte, char* out) {
  const Written& written = kWritten[byte];
  std::memcpy(out, written.bytes.data(), 8);
  return out + written.size;
}

// Writes [in, end) as dump writes it inside a string to `out`, which has
// room for what it writes plus kSlack; returns the end of what it wrote.
// A clean word (most of a report) is copied whole; a word with an escape
// goes byte by byte through the table.
char* write_escaped_words(const char* in, const char* const end, char* out) {
  for (; end - in >= 8; in += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, in, 8);
    if (escape_marks(word) == 0) {
      std::memcpy(out, &word, 8);
      out += 8;
      continue;
    }
    for (int i = 0; i < 8; ++i) out = write_byte(byte_at(word, i), out);
  }
  for (; in != end; ++in) out = write_byte(static_cast<std::uint8_t>(*in), out);
  return out;
}

#if defined(__x86_64__)
// The same with SSSE3, 16 bytes at a time. Reports escape a byte in every
// few (quotes, line breaks), so the byte-by-byte path above would take most
// of them; here a half of 8 bytes with two-byte escapes (quote, backslash,
// the short control forms) is one shuffle that puts a backslash before each
// marked byte. A block holding a control with a long escape (\u00xx, rare)
// goes through the table.

// For each set of marked bytes in a half: where each output byte comes
// from, a byte of the half (0-7) or the backslash (8), and how many bytes
// come out.
struct Expansion {
  std::array<std::array<std::uint8_t, 16>, 256> from{};
  std::array<std::uint8_t, 256> size{};
};
constexpr Expansion kExpansion = [] {
  Expansion table;
  for (std::size_t marks = 0; marks < 256; ++marks) {
    std::size_t at = 0;
    for (std::uint8_t i = 0; i < 8; ++i) {
      if ((marks >> i) & 1) table.from[marks][at++] = 8;
      table.from[marks][at++] = i;
    }
    for (std::size_t rest = at; rest < 16; ++rest) table.from[marks][rest] = 0x80;  // a zero, never counted
    table.size[marks] = static_cast<std::uint8_t>(at);
  }
  return table;
}();

// The second byte of the short escape of the controls below 0x10 (the
// shuffle looks them up by their low half), 0 where the escape is long.
constexpr std::array<char, 16> kShortControls = {0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0};

__attribute__((target("ssse3"))) char* write_escaped_ssse3(const char* in, const char* const end, char* out) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  const __m128i last_low_control = _mm_set1_epi8(0x0F);
  const __m128i letters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShortControls.data()));
  for (; end - in >= 16; in += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
    const __m128i marks =
        _mm_or_si128(controls, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    const unsigned marked = static_cast<unsigned>(_mm_movemask_epi8(marks));
    if (marked == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
      out += 16;
      continue;
    }
    // The letter of each control's short escape; zero where it has none.
    const __m128i letter = _mm_and_si128(_mm_shuffle_epi8(letters, bytes),
                                         _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_low_control), bytes));
    const __m128i short_controls =
        _mm_andnot_si128(_mm_cmpeq_epi8(letter, _mm_setzero_si128()), controls);
    if (_mm_movemask_epi8(controls) != _mm_movemask_epi8(short_controls)) {
      for (int i = 0; i < 16; ++i) out = write_byte(static_cast<std::uint8_t>(in[i]), out);
      continue;
    }
    const __m128i second = _mm_or_si128(_mm_and_si128(controls, letter), _mm_andnot_si128(controls, bytes));
    // Each half with eight backslashes behind it to draw from.
    const __m128i halves[2] = {_mm_unpacklo_epi64(second, backslash), _mm_unpackhi_epi64(second, backslash)};
    for (int half = 0; half < 2; ++half) {
      const unsigned half_marks = (marked >> (8 * half)) & 0xFF;
      const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpansion.from[half_marks].data()));
      // 16 bytes stored, at least 8 of them counted: kSlack covers the rest.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(halves[half], from));
      out += kExpansion.size[half_marks];
    }
  }
  return write_escaped_words(in, end, out);
}

// The same with AVX-512 (VBMI2), 64 bytes at a time: each byte of a block
// with an escape is paired with a backslash before it, and the backslashes
// of the bytes that need none are squeezed out (one compress per 32 bytes).
// A block holding a control with a long escape goes through the table.

// The second byte of the short escape of each control, looked up by the
// byte itself; 0 where the escape is long.
constexpr std::array<char, 64> kShortControls64 = [] {
  std::array<char, 64> table{};
  std::ranges::copy(kShortControls, table.begin());
  return table;
}();

// Where each of 64 output bytes comes from when the bytes of one half of a
// block (0-31 or 32-63) are paired with a backslash before each: even bytes
// take the backslash (from the second table, index 64), odd ones the byte.
struct Pairing {
  std::array<std::array<std::uint8_t, 64>, 2> from{};
};
constexpr Pairing kPairing = [] {
  Pairing table;
  for (std::size_t half = 0; half < 2; ++half) {
    for (std::size_t i = 0; i < 32; ++i) {
      table.from[half][2 * i] = 64;
      table.from[half][2 * i + 1] = static_cast<std::uint8_t>(32 * half + i);
    }
  }
  return table;
}();

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"))) char* write_escaped_avx512(
    const char* in, const char* const end, char* out) {
  const __m512i quote = _mm512_set1_epi8('"');
  const __m512i backslash = _mm512_set1_epi8('\\');
  const __m512i last_control = _mm512_set1_epi8(0x1F);
  const __m512i letters = _mm512_loadu_si512(kShortControls64.data());
  const __m512i from_low = _mm512_loadu_si512(kPairing.from[0].data());
  const __m512i from_high = _mm512_loadu_si512(kPairing.from[1].data());
  // Of a half's pairs, the byte is always kept and its backslash only when
  // the byte is marked.
  constexpr std::uint64_t kBytes = 0xAAAAAAAAAAAAAAAAu;
  constexpr std::uint64_t kBackslashes = 0x5555555555555555u;
  for (; end - in >= 64; in += 64) {
    const __m512i bytes = _mm512_loadu_si512(in);
    const __mmask64 controls = _mm512_cmple_epu8_mask(bytes, last_control);
    const __mmask64 marks =
        controls | _mm512_cmpeq_epi8_mask(bytes, quote) | _mm512_cmpeq_epi8_mask(bytes, backslash);
    if (marks == 0) {
      _mm512_storeu_si512(out, bytes);
      out += 64;
      continue;
    }
    // The letter of each control's short escape; zero where it has none.
    const __m512i letter = _mm512_maskz_permutexvar_epi8(controls, bytes, letters);
    if ((controls & _mm512_cmpeq_epi8_mask(letter, _mm512_setzero_si512())) != 0) {
      for (int i = 0; i < 64; ++i) out = write_byte(static_cast<std::uint8_t>(in[i]), out);
      continue;
    }
    const __m512i second = _mm512_mask_blend_epi8(controls, bytes, letter);
    const __m512i halves[2] = {_mm512_permutex2var_epi8(second, from_low, backslash),
                               _mm512_permutex2var_epi8(second, from_high, backslash)};
    for (int half = 0; half < 2; ++half) {
      const std::uint64_t half_marks = (marks >> (32 * half)) & 0xFFFFFFFFu;
      const __mmask64 kept = kBytes | _pdep_u64(half_marks, kBackslashes);
      // 64 bytes stored, at least 32 of them counted: kSlack covers the rest.
      _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, halves[half]));
      out += 32 + static_cast<std::size_t>(_mm_popcnt_u64(half_marks));
    }
  }
  return write_escaped_ssse3(in, end, out);
}

#endif

// Every escaper, fastest first; the first this processor runs is the one used.
constexpr std::array kEscapers = {
#if defined(__x86_64__)
    json_escape::Escaper{"avx512", &write_escaped_avx512},
    json_escape::Escaper{"ssse3", &write_escaped_ssse3},
#endif
    json_escape::Escaper{"words", &write_escaped_words},
};

bool runs_here(std::string_view name) {
#if defined(__x86_64__)
  if (name == "avx512") {
    return __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
  }
  if (name == "ssse3") return __builtin_cpu_supports("ssse3");
#endif
  return name == "words";
}

char* write_escaped(const char* in, const char* const end, char* out) {
  static const json_escape::EscapeFunction escape = json_escape::escapers().front().write;
  return escape(in, end, out);
}

// Collects small parts into a block and hands full blocks to a sink; a part
// larger than a block goes to the sink as it is, uncopied.
class BlockWriter {
 public:
  explicit BlockWriter(const TextSink& sink) : sink_(sink), block_(std::make_unique_for_overwrite<char[]>(kBlock + kSlack)) {}
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  void put(const char* bytes, std::size_t size) {
    if (size > kBlock - used_) flush();
    if (size >= kBlock) {
      sink_(std::string_view(bytes, size));
      return;
    }
    std::memcpy(block_.get() + used_, bytes, size);
    used_ += size;
  }
  void put(std::string_view text) { put(text.data(), text.size()); }

  // Writes `text` escaped, as much of it at a time as surely fits.
  void put_escaped(std::string_view text) {
    while (!text.empty()) {
      std::size_t fits = (kBlock - used_) / kLongestEscape;
      if (fits < std::min(text.size(), kBlock / kLongestEscape / 2)) {
        flush();
        fits = kBlock / kLongestEscape;
      }
      const std::string_view part = text.substr(0, fits);
      char* const end = write_escaped(part.data(), part.data() + part.size(), block_.get() + used_);
      used_ = static_cast<std::size_t>(end - block_.get());
      text.remove_prefix(part.size());
    }
  }

  void flush() {
    if (used_ != 0) sink_(std::string_view(block_.get(), used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{64} << 10;
  const TextSink& sink_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
};

}  // namespace

namespace json_escape {

std::vector<Escaper> escapers() {
  std::vector<Escaper> here;
  for (const Escaper& escaper : kEscapers) {
    if (runs_here(escaper.name)) here.push_back(escaper);
  }
  return here;
}

}  // namespace json_escape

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
    *end++ = '"';
    end = write_escaped(text.data(), text.data() + text.size(), end);
    *end++ = '"';
    return static_cast<std::size_t>(std::ranges::copy(suffix, end).out - data);
  });
  return out;
}

std::string wrap_json_string(std::string_view prefix, const text::CheckedText& text, std::string_view suffix) {
  // escaped_size counts the quotes once per part.
  std::size_t size = prefix.size() + 2 + suffix.size();
  text.for_each_block([&](std::string_view block) { size += escaped_size(block) - 2; });
  std::string out;
  // A part in a file is read again here: what that throws is thrown once
  // the string is whole again, not from inside resize_and_overwrite.
  std::exception_ptr failure;
  out.resize_and_overwrite(size + kSlack, [&](char* data, std::size_t) -> std::size_t {
    char* end = std::ranges::copy(prefix, data).out;
    *end++ = '"';
    try {
      text.for_each_block(
          [&](std::string_view block) { end = write_escaped(block.data(), block.data() + block.size(), end); });
    } catch (...) {
      failure = std::current_exception();
      return 0;
    }
    *end++ = '"';
    return static_cast<std::size_t>(std::ranges::copy(suffix, end).out - data);
  });
  if (failure) std::rethrow_exception(failure);
  return out;
}

void write_json_string(std::string_view prefix, const text::CheckedText& text, std::string_view suffix,
                       const TextSink& sink) {
  BlockWriter writer(sink);
  writer.put(prefix);
  writer.put("\"", 1);
  text.for_each_block([&](std::string_view block) { writer.put_escaped(block); });
  writer.put("\"", 1);
  writer.put(suffix);
  writer.flush();
}

void write_json_string(std::string_view prefix, std::string_view text, std::string_view suffix,
                       const TextSink& sink) {
  // Checked a part at a time and escaped while the part is still in the
  // cache: one pass over the text from memory, not two.
  constexpr std::size_t kCheckedPart = std::size_t{64} << 10;
  BlockWriter writer(sink);
  writer.put(prefix);
  writer.put("\"", 1);
  while (!text.empty()) {
    const std::string_view part = text.substr(0, kCheckedPart);
    const std::size_t valid = text::valid_utf8_prefix(part);
    // A sequence cut by the part's end is checked with the next part.
    const bool cut = part.size() < text.size() && part.size() - valid < 4;
    if (valid < part.size() && !cut) {
      // Rare (command texts are decoded before they get here): from the
      // first invalid byte on, dump's own replacement rules decide the
      // bytes. After valid text dump is where it starts, so the rest
      // dumped alone is the same bytes.
      writer.put_escaped(text.substr(0, valid));
      const std::string rest = dump_json(Json(std::string(text.substr(valid))));
      writer.put(std::string_view(rest).substr(1));
      writer.put(suffix);
      writer.flush();
      return;
    }
    writer.put_escaped(text.substr(0, valid));
    text.remove_prefix(valid);
  }
  writer.put("\"", 1);
  writer.put(suffix);
  writer.flush();
}

class JsonStringWriter::Blocks : public BlockWriter {
 public:
  using BlockWriter::BlockWriter;
};

JsonStringWriter::JsonStringWriter(std::string_view prefix, const TextSink& sink)
    : blocks_(std::make_unique<Blocks>(sink)) {
  blocks_->put(prefix);
  blocks_->put("\"", 1);
}

JsonStringWriter::~JsonStringWriter() = default;

void JsonStringWriter::write(std::string_view text) { blocks_->put_escaped(text); }

void JsonStringWriter::write(const text::CheckedText& text) {
  text.for_each_block([&](std::string_view block) { blocks_->put_escaped(block); });
}

void JsonStringWriter::finish(std::string_view suffix) {
  blocks_->put("\"", 1);
  blocks_->put(suffix);
  blocks_->flush();
}

}  // namespace tessaly
