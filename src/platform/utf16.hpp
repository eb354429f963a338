#pragma once
// Valid UTF-8 as UTF-16, for web views whose strings are UTF-16 (WebView2).
// Header-only and platform-neutral: the code unit type is the caller's
// (wchar_t on Windows, char16_t elsewhere), so the conversion is tested on
// every platform.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tessaly::text {

// How many UTF-16 code units `valid` (valid UTF-8) takes: one per character,
// two for a character above U+FFFF.
inline std::size_t utf16_length(std::string_view valid) noexcept {
  std::size_t units = 0;
  for (const char c : valid) {
    const auto byte = static_cast<std::uint8_t>(c);
    units += (byte & 0xC0) != 0x80;  // a character starts here
    units += byte >= 0xF0;           // and takes a surrogate pair
  }
  return units;
}

// Writes `valid` (valid UTF-8) as UTF-16 to `out`, which has room for
// utf16_length(valid) units; returns the end of what it wrote. ASCII, most
// of a report, goes 8 bytes at a time.
template <class Unit>
Unit* write_utf16(std::string_view valid, Unit* out) noexcept {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  const auto* in = reinterpret_cast<const std::uint8_t*>(valid.data());
  const auto* const end = in + valid.size();
  while (in != end) {
    if (end - in >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, in, 8);
      if ((word & 0x8080808080808080u) == 0) {
        for (int i = 0; i < 8; ++i) out[i] = static_cast<Unit>(in[i]);
        in += 8;
        out += 8;
        continue;
      }
    }
    const std::uint32_t lead = *in;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      point = lead;
      in += 1;
    } else if (lead < 0xE0) {
      point = ((lead & 0x1F) << 6) | (in[1] & 0x3Fu);
      in += 2;
    } else if (lead < 0xF0) {
      point = ((lead & 0x0F) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu);
      in += 3;
    } else {
      point = ((lead & 0x07) << 18) | ((in[1] & 0x3Fu) << 12) | ((in[2] & 0x3Fu) << 6) | (in[3] & 0x3Fu);
      in += 4;
      point -= 0x10000;
      *out++ = static_cast<Unit>(0xD800 + (point >> 10));
      point = 0xDC00 + (point & 0x3FF);
    }
    *out++ = static_cast<Unit>(point);
  }
  return out;
}

}  // namespace tessaly::text
