#pragma once
// The escapers behind the JSON string writers (json.hpp): each writes bytes
// inside a JSON string exactly as dump writes them, with the instructions
// of one processor family. The writers use the fastest this processor runs;
// the tests hold every one of them to the same bytes.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tessaly::json_escape {

// Room an escaper needs past the end of what it writes: words and vectors
// are stored whole (at most 64 bytes), of which only the part written
// counts.
inline constexpr std::size_t kEscapeSlack = 64;

// Writes [in, end) as dump writes it inside a string to `out`, which has
// room for six bytes per input byte plus kEscapeSlack; returns the end of
// what it wrote.
using EscapeFunction = char* (*)(const char* in, const char* end, char* out);

struct Escaper {
  std::string_view name;
  EscapeFunction write;
};

// The escapers this processor runs, fastest first: never empty (the last
// is plain C++).
std::vector<Escaper> escapers();

}  // namespace tessaly::json_escape
