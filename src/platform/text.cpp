#include "platform/text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessaly::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at `i`, or 0 with `*subpart` set to the
// length of the maximal subpart to replace (at least 1).
std::size_t valid_sequence_length(std::string_view s, std::size_t i, std::size_t* subpart) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return 1;

  std::size_t length = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;   // no overlong forms
    if (lead == 0xED) hi = 0x9F;   // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;   // no overlong forms
    if (lead == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
  } else {
    *subpart = 1;
    return 0;
  }

  // The second byte has the lead's own range, the rest are plain continuations.
  std::size_t k = 1;
  for (; k < length && i + k < s.size(); ++k) {
    const std::uint8_t b = byte(i + k);
    const std::uint8_t low = k == 1 ? lo : std::uint8_t{0x80};
    const std::uint8_t high = k == 1 ? hi : std::uint8_t{0xBF};
    if (b < low || b > high) break;
  }
  if (k == length) return length;
  *subpart = k;
  return 0;
}

// Decodes the code point at `i` of valid UTF-8 and its length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t* length) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(s[i + k])); };
  const char32_t lead = b(0);
  if (lead < 0x80) {
    *length = 1;
    return lead;
  }
  if (lead < 0xE0) {
    *length = 2;
    return ((lead & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (lead < 0xF0) {
    *length = 3;
    return ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  *length = 4;
  return ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// Start of the code point that ends just before `end` in valid UTF-8.
std::size_t previous_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// The first index from `i` on that holds a non-ASCII byte, or the size. Looks
// at 16 bytes at a time (most of a report is ASCII) and finds the byte in a
// word without a loop: a report has a non-ASCII character every few lines.
std::size_t skip_ascii(std::string_view s, std::size_t i) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  static_assert(std::endian::native == std::endian::little, "words are read little-endian");
  const auto first_high = [](std::uint64_t high) { return static_cast<std::size_t>(std::countr_zero(high)) / 8; };
  const char* data = s.data();
  while (s.size() - i >= 16) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, data + i, 8);
    std::memcpy(&b, data + i + 8, 8);
    if (((a | b) & kHighBits) == 0) {
      i += 16;
      continue;
    }
    if ((a & kHighBits) != 0) return i + first_high(a & kHighBits);
    return i + 8 + first_high(b & kHighBits);
  }
  while (i < s.size() && static_cast<std::uint8_t>(data[i]) < 0x80) ++i;
  return i;
}

// Hands `s` over in order: each run of valid UTF-8 to copy(start, length)
// (possibly empty), each maximal invalid subpart to replace().
template <class Copy, class Replace>
void for_each_part(std::string_view s, Copy copy, Replace replace) {
  std::size_t run = 0;
  std::size_t i = 0;
  std::size_t subpart = 0;
  while (true) {
    i = skip_ascii(s, i);
    if (i == s.size()) break;
    const std::size_t n = valid_sequence_length(s, i, &subpart);
    if (n != 0) {
      i += n;
      continue;
    }
    copy(run, i - run);
    replace();
    i += subpart;
    run = i;
  }
  copy(run, s.size() - run);
}

#if defined(__x86_64__)
// A byte of 0x80 or more with ASCII on both sides is always one invalid
// sequence of its own (a lone continuation, a lead with nothing after it,
// or a byte no sequence has), whatever came before it: one U+FFFD. And two
// such bytes between ASCII bytes that are a lead of C2 to DF and a
// continuation are one valid two-byte character, kept as it is. Output with
// lone bytes in many places (a file in a legacy 8-bit encoding, or one
// broken every few bytes, among accented letters) then decodes a block at a
// time: each half of 8 bytes is one shuffle that puts EF BF BD in place of
// each lone byte and keeps every other byte.
struct LoneExpansion {
  std::array<std::array<std::uint8_t, 32>, 256> from{};
  std::array<std::uint8_t, 256> size{};
};
constexpr LoneExpansion kLoneExpansion = [] {
  LoneExpansion table;
  for (std::size_t marks = 0; marks < 256; ++marks) {
    std::size_t at = 0;
    for (std::uint8_t i = 0; i < 8; ++i) {
      if ((marks >> i) & 1) {
        for (std::uint8_t k = 8; k < 11; ++k) table.from[marks][at++] = k;  // the replacement's bytes
      } else {
        table.from[marks][at++] = i;
      }
    }
    for (std::size_t rest = at; rest < 32; ++rest) table.from[marks][rest] = 0x80;  // a zero, never counted
    table.size[marks] = static_cast<std::uint8_t>(at);
  }
  return table;
}();

// Decodes the 16 bytes at `in` (17 are readable; `in` starts a sequence) to
// `*out` when every byte of 0x80 or more among them is alone between ASCII
// bytes or one of a two-byte character between them; false, and nothing
// counted, otherwise. Writes up to 32 bytes, at most kDecodeSlack past what
// counts.
__attribute__((target("ssse3"))) bool decode_lone_block(const char* in, char** out) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
  const unsigned next = static_cast<std::uint8_t>(in[16]) >> 7;
  if ((high >> 15 & next) != 0) return false;
  // Where two high bytes stand together: each must be a two-byte character
  // (its lead C2 to DF, signed -62 to -33; its continuation 80 to BF,
  // signed below -64). Three together never pass: the middle one would be
  // a lead and a continuation.
  const unsigned pairs = high & (high >> 1);
  unsigned lone = high;
  if (pairs != 0) {
    const auto leads = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-63)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(-32)))));
    const auto continuations = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))));
    if ((pairs & ~(leads & (continuations >> 1))) != 0) return false;
    lone = high & ~(pairs | (pairs << 1));
  }
  const __m128i replacement = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, '\xEF', '\xBF', '\xBD', 0, 0, 0, 0, 0);
  const __m128i halves[2] = {_mm_unpacklo_epi64(bytes, _mm_setzero_si128()),
                             _mm_unpackhi_epi64(bytes, _mm_setzero_si128())};
  char* at = *out;
  for (int half = 0; half < 2; ++half) {
    const unsigned marks = (lone >> (8 * half)) & 0xFF;
    const __m128i source = _mm_or_si128(halves[half], replacement);
    const auto* from = kLoneExpansion.from[marks].data();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_shuffle_epi8(source, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from))));
    const std::size_t size = kLoneExpansion.size[marks];
    if (size > 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16),
                       _mm_shuffle_epi8(source, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16))));
    }
    at += size;
  }
  *out = at;
  return true;
}

bool lone_blocks_available() noexcept {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  return ssse3;
}
#else
bool decode_lone_block(const char*, char**) noexcept { return false; }
bool lone_blocks_available() noexcept { return false; }
#endif

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) noexcept {
  std::size_t i = 0;
  std::size_t subpart = 0;
  while (true) {
    i = skip_ascii(bytes, i);
    if (i == bytes.size()) return i;
    const std::size_t n = valid_sequence_length(bytes, i, &subpart);
    if (n == 0) return i;
    i += n;
  }
}

bool cut_sequence(std::string_view rest) noexcept {
  if (rest.empty() || rest.size() >= 4) return false;
  const auto lead = static_cast<std::uint8_t>(rest[0]);
  if (lead < 0xC2 || lead > 0xF4) return false;
  std::size_t matched = 0;
  // Invalid or cut: the bytes there are all matched only when it is cut.
  return valid_sequence_length(rest, 0, &matched) == 0 && matched == rest.size();
}

std::size_t lossy_utf8_size(std::string_view bytes) noexcept {
  std::size_t size = 0;
  for_each_part(
      bytes, [&](std::size_t, std::size_t length) { size += length; },
      [&] { size += kReplacement.size(); });
  return size;
}

char* decode_utf8_lossy_to(std::string_view bytes, char* out) noexcept {
  // Between invalid bytes (a broken report may have one in every few) the
  // valid bytes are copied as they are checked, a block of 16 at a time
  // (the stores may reach kDecodeSlack past what counts), so a short run
  // between two replacements costs no call and no second pass.
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  const auto first_high = [](std::uint64_t high) { return static_cast<std::size_t>(std::countr_zero(high)) / 8; };
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  const bool lone = lone_blocks_available();
  std::size_t i = 0;
  std::size_t subpart = 0;
  while (i < size) {
    if (size - i >= 16) {
      std::uint64_t a = 0;
      std::uint64_t b = 0;
      std::memcpy(&a, data + i, 8);
      std::memcpy(&b, data + i + 8, 8);
      std::memcpy(out, &a, 8);
      std::memcpy(out + 8, &b, 8);
      if (((a | b) & kHighBits) == 0) {
        i += 16;
        out += 16;
        continue;
      }
      if (lone && size - i > 16 && decode_lone_block(data + i, &out)) {
        i += 16;
        continue;
      }
      const std::size_t ascii = (a & kHighBits) != 0 ? first_high(a & kHighBits) : 8 + first_high(b & kHighBits);
      i += ascii;
      out += ascii;
    } else if (static_cast<std::uint8_t>(data[i]) < 0x80) {
      *out++ = data[i++];
      continue;
    }
    const std::size_t length = valid_sequence_length(bytes, i, &subpart);
    if (length != 0) {
      if (size - i >= 4) {
        std::memcpy(out, data + i, 4);
      } else {
        std::memcpy(out, data + i, length);
      }
      out += length;
      i += length;
    } else {
      std::memcpy(out, kReplacement.data(), kReplacement.size());
      out += kReplacement.size();
      i += subpart;
    }
  }
  return out;
}

std::string decode_utf8_lossy(std::string bytes) {
  if (valid_utf8_prefix(bytes) == bytes.size()) return bytes;
  std::string out;
  // The callback returns the size it wrote: libstdc++ 12 hands it the
  // capacity, which may exceed the size asked for.
  out.resize_and_overwrite(lossy_utf8_size(bytes) + kDecodeSlack, [&](char* data, std::size_t) {
    return static_cast<std::size_t>(decode_utf8_lossy_to(bytes, data) - data);
  });
  return out;
}

char32_t code_point_at(std::string_view text, std::size_t at, std::size_t* length) noexcept {
  return decode_at(text, at, length);
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, &length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, start, &length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) noexcept { return trim_white_space(text).empty(); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tessaly::text
