#include "platform/capture_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/text.hpp"

namespace tessaly::platform {
namespace {

constexpr std::size_t kMinimumRoom = std::size_t{64} << 10;
// Pieces double up to this size. It bounds the memory held beside the
// output while the pieces are joined: at most one piece beside the joined
// text (a 10 % invalid report decodes to 1.2 times its size, so the peak
// stays below 1.3 times the report).
constexpr std::size_t kLargestPiece = std::size_t{16} << 20;
// How far ahead of the next read its pages are backed with memory. A page
// fault inside a read is taken while the pipe is locked, and the child cannot
// write meanwhile; taken before the read, it overlaps with the child refilling
// the pipe (1 MiB on Linux).
constexpr std::size_t kPreparedAhead = std::size_t{1} << 20;

bool is_continuation(char byte) { return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80; }

// Where a full piece is cut so that every piece decodes on its own: before
// its last byte that is not a continuation byte, when that byte is one of
// the last three (a sequence starting there may go on in the next piece).
std::size_t decodable_end(const char* bytes, std::size_t used) {
  for (std::size_t back = 1; back <= 3 && back <= used; ++back) {
    if (!is_continuation(bytes[used - back])) return used - back;
  }
  return used;
}

// Hands each piece's bytes to `use` in order, freeing each piece after it.
template <class Pieces, class Use>
void consume(Pieces& pieces, Use use) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    use(i, std::string_view(pieces[i].bytes.get(), pieces[i].used));
    pieces[i].bytes.reset();
  }
}

}  // namespace

std::span<char> CaptureBuffer::room() {
  if (pieces_.empty() || pieces_.back().capacity - pieces_.back().used < kMinimumRoom) {
    const std::size_t capacity =
        pieces_.empty() ? kMinimumRoom : std::min(pieces_.back().capacity * 2, kLargestPiece);
    Piece next{allocate_pages(capacity), capacity, 0};
    if (!pieces_.empty()) {
      Piece& full = pieces_.back();
      const std::size_t cut = decodable_end(full.bytes.get(), full.used);
      next.used = full.used - cut;
      std::copy_n(full.bytes.get() + cut, next.used, next.bytes.get());
      full.used = cut;
      full.checked = valid_prefix(full, cut);
      full.broken = full.checked != cut;
    }
    pieces_.push_back(std::move(next));
  }
  Piece& last = pieces_.back();
  // In whole 64 KiB steps, so that every part prepared starts at a page.
  const std::size_t ahead =
      std::min(last.capacity, (last.used + kPreparedAhead + kMinimumRoom - 1) / kMinimumRoom * kMinimumRoom);
  if (last.prepared < ahead) {
    prepare_pages(last.bytes.get() + last.prepared, ahead - last.prepared);
    last.prepared = ahead;
  }
  return {last.bytes.get() + last.used, last.capacity - last.used};
}

void CaptureBuffer::commit(std::size_t count) noexcept {
  Piece& last = pieces_.back();
  last.used += count;
  if (last.broken) return;
  const std::string_view fresh(last.bytes.get() + last.checked, last.used - last.checked);
  const std::size_t valid = text::valid_utf8_prefix(fresh);
  last.checked += valid;
  // A sequence cut by the end of the read is checked once the rest is in.
  last.broken = fresh.size() - valid >= 4;
}

std::size_t CaptureBuffer::valid_prefix(const Piece& piece, std::size_t end) noexcept {
  if (piece.broken || piece.checked >= end) return std::min(piece.checked, end);
  return piece.checked + text::valid_utf8_prefix(std::string_view(piece.bytes.get() + piece.checked, end - piece.checked));
}

std::string CaptureBuffer::take() {
  std::size_t size = 0;
  for (const Piece& piece : pieces_) size += piece.used;
  std::string bytes;
  bytes.resize_and_overwrite(size, [&](char* data, std::size_t) {
    char* out = data;
    consume(pieces_, [&](std::size_t, std::string_view piece) { out = std::ranges::copy(piece, out).out; });
    return static_cast<std::size_t>(out - data);
  });
  pieces_.clear();
  return bytes;
}

text::CheckedText CaptureBuffer::take_text() {
  // A valid piece (the usual case) was checked as it was read and becomes a
  // part of the text as it is.
  text::CheckedText decoded;
  for (Piece& piece : pieces_) {
    const std::string_view bytes(piece.bytes.get(), piece.used);
    const std::size_t prefix = valid_prefix(piece, bytes.size());
    if (prefix == bytes.size()) {
      decoded.append(std::move(piece.bytes), bytes.size());
      continue;
    }
    const std::string_view rest = bytes.substr(prefix);
    const std::size_t size = prefix + text::lossy_utf8_size(rest);
    Pages part = allocate_pages(size);
    text::decode_utf8_lossy_to(rest, std::ranges::copy(bytes.substr(0, prefix), part.get()).out);
    piece.bytes.reset();
    decoded.append(std::move(part), size);
  }
  pieces_.clear();
  return decoded;
}

}  // namespace tessaly::platform
