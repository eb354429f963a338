#pragma once
// Text helpers: what child processes write, and ASCII case. Platform-neutral.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly::text {

// Decodes `bytes` as UTF-8, replacing each maximal invalid subpart with U+FFFD
// (the Unicode "substitution of maximal subparts" practice). Valid input is
// moved into the result, not copied; only invalid input pays for a rebuild.
std::string decode_utf8_lossy(std::string bytes);

// The parts of decode_utf8_lossy, for callers that hold the bytes in pieces.
// A piece decodes on its own exactly as within the whole when no sequence
// that starts in it reaches past its end: when it ends the input, ends before
// a byte that is not a continuation byte (10xxxxxx), or ends in three
// continuation bytes.
// How many bytes at the start of `bytes` are valid UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes) noexcept;
// Whether `rest` (what follows the valid prefix) is only the start of a
// valid sequence, cut short by the end of the bytes: more bytes may make
// it valid. False for an empty `rest` and for one that is invalid already.
bool cut_sequence(std::string_view rest) noexcept;
// The size of the decoded text of `bytes`.
std::size_t lossy_utf8_size(std::string_view bytes) noexcept;
// Room decode_utf8_lossy_to needs past the end of what it writes: it
// stores whole blocks, of which only the part written counts.
inline constexpr std::size_t kDecodeSlack = 16;
// Writes the decoded text of `bytes` to `out`, which has room for
// lossy_utf8_size(bytes) + kDecodeSlack bytes; returns the end of what it
// wrote. One pass: bytes are copied as they are checked.
char* decode_utf8_lossy_to(std::string_view bytes, char* out) noexcept;

// The code point that starts at byte `at` of `text` (valid UTF-8, `at` the
// start of a code point); `*length` gets its length in bytes.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t* length) noexcept;

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c) noexcept;

// `text` (valid UTF-8) without white space at either end; inner white space stays.
std::string_view trim_white_space(std::string_view text) noexcept;

// True when `text` (valid UTF-8) holds nothing but white space, or nothing.
bool is_blank(std::string_view text) noexcept;

// `text` with A-Z turned into a-z; every other byte stays as it is.
std::string ascii_lower(std::string_view text);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other byte.
constexpr int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace tessaly::text
