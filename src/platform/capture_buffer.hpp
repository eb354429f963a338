#pragma once
// Where a child's output is read to. Reads land straight in the free tail of
// the last piece of storage; when it is full a new piece is added, so growing
// never moves or zero-fills what was read. Each read is checked as UTF-8 as it
// lands, while the child still writes. Taken as text, the pieces become the
// parts of the decoded text as they are (only a piece with an invalid
// sequence is decoded into a new part); taken as bytes, they are joined into
// one string of exactly their size, each piece freed once copied, so the peak
// is the output plus one piece. Pieces are pages of the OS's own, given back
// the moment they are freed.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/checked_text.hpp"
#include "platform/pages.hpp"

namespace tessaly::platform {

class CaptureBuffer {
 public:
  // Free space for the next read, at least 64 KiB. May throw std::bad_alloc.
  std::span<char> room();

  // Marks `count` bytes of the last room() as read, and checks them as
  // UTF-8 while they are still in the cache.
  void commit(std::size_t count) noexcept;

  // The bytes read so far, as they came; the buffer is empty afterwards.
  // May throw std::bad_alloc.
  std::string take();

  // The bytes read so far decoded as UTF-8 by text::decode_utf8_lossy's
  // rules. Valid pieces are handed over, not copied; a piece with an invalid
  // sequence is decoded once into a part of its decoded size and freed. The
  // buffer is empty afterwards. May throw std::bad_alloc.
  text::CheckedText take_text();

 private:
  struct Piece {
    Pages bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
    // How many of its first bytes are backed by memory already (prepare_pages).
    std::size_t prepared = 0;
    // How many of its first bytes are known to be valid UTF-8; `broken`
    // once an invalid sequence starts there.
    std::size_t checked = 0;
    bool broken = false;
  };
  // How many of the piece's bytes are valid UTF-8, checking what is left.
  static std::size_t valid_prefix(const Piece& piece, std::size_t end) noexcept;

  std::vector<Piece> pieces_;
};

}  // namespace tessaly::platform
