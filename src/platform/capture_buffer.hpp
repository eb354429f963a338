#pragma once
// Where a child's output is read to. Reads land straight in the free tail of
// the last piece of storage; when it is full a new piece is added, so growing
// never moves or zero-fills what was read. Pieces are pages of the OS's own,
// given back the moment they are freed.
//
// Kept as bytes, the pieces are joined into one string of exactly their
// size, each piece freed once copied, so the peak is the output plus one
// piece. Kept as text, each read is checked as UTF-8 as it lands, while it is
// in the cache and the child still writes; valid pieces become the parts of
// the text as they are. From the first invalid sequence on, reads land in a
// small scratch buffer instead and are decoded from there into the text's
// parts as they come (each invalid sequence replaced by U+FFFD), so a broken
// output is never held twice. A text may also be handed on as it is read
// (TextStream) instead of being kept, or kept in one block of the caller's
// (CaptureStore) instead of pieces, or, once it is large, go on into a
// temporary file (spill_after) instead of memory.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/checked_text.hpp"
#include "platform/pages.hpp"
#include "platform/spill_file.hpp"

namespace tessaly::platform {

// Text handed on as it is read instead of being kept: what the console does
// with a report once it knows the report is the answer. Both functions are
// called on the thread that reads the output (on Windows a reader thread of
// its own, while the thread that started the run waits for it).
struct TextStream {
  // Asked after each read with the text decoded since the last time it was
  // asked (whole characters); true when the stream takes the text from now
  // on. Not asked again once it has said yes.
  std::function<bool(std::string_view fresh)> takes;
  // The text in order once taken: everything held until then, then each
  // stretch as it is decoded. The buffer keeps none of it.
  std::function<void(std::string_view text)> write;
};

// One block of memory a text is captured into in place of pieces of pages,
// grown as it fills: storage of the caller's own that can hand the text on
// as it lies (the window's memory file for its web process), so that it is
// never copied out of the capture. Called on the thread that reads the
// output; the text made from it (CheckedText) owns it afterwards.
class CaptureStore {
 public:
  virtual ~CaptureStore() = default;
  // The block, at least `size` bytes, with its first `kept` bytes as they
  // were; it may move. Throws std::bad_alloc when it cannot grow.
  virtual std::span<char> grow(std::size_t size, std::size_t kept) = 0;
  // Has the OS back the block's bytes [offset, offset + size) with memory
  // now, ahead of the reads that land there (as prepare_pages does for
  // pieces; `offset` is a multiple of 64 KiB). Only a hint.
  virtual void prepare(std::size_t offset, std::size_t size) noexcept {
    (void)offset;
    (void)size;
  }
  // The capture has ended: the text is the block's first `size` bytes,
  // which stay where they are, unchanged, as long as the store lives. Throws
  // std::bad_alloc when the store cannot be finished.
  virtual std::string_view finish(std::size_t size) = 0;
};
// Makes a store for each text to be captured; may throw std::bad_alloc.
using CaptureStoreMaker = std::function<std::unique_ptr<CaptureStore>()>;
// Makes a temporary file for a text too large to hold (make_spill_file);
// null when it cannot.
using SpillFileMaker = std::function<std::unique_ptr<SpillFile>()>;

class CaptureBuffer {
 public:
  enum class Keep { bytes, text };

  // `stream`, for a text, must outlive the buffer. `store`, for a text that
  // is not streamed, is where the text is kept instead of pieces of pages.
  explicit CaptureBuffer(Keep keep = Keep::bytes, const TextStream* stream = nullptr,
                         std::unique_ptr<CaptureStore> store = nullptr);
  ~CaptureBuffer();
  CaptureBuffer(CaptureBuffer&&) noexcept;
  CaptureBuffer& operator=(CaptureBuffer&&) noexcept;

  // For a text neither streamed nor stored, and before the first read: once
  // more than `held` bytes of it are decoded, the text goes on into a file
  // from `make_file` (all of it, from its start) and the buffer holds none
  // of it from then on; take_text hands the file over as a part of the
  // text. When no file can be made the text is held in memory as without
  // this; when a write into the file fails (a full disk), the file keeps
  // what was written before and the rest is held in memory after it.
  void spill_after(std::size_t held, SpillFileMaker make_file = make_spill_file);

  // Free space for the next read, at least 64 KiB. May throw std::bad_alloc.
  std::span<char> room();

  // Marks `count` bytes of the last room() as read. A text checks them (and
  // decodes them, once broken) and offers what is new to its stream. May
  // throw std::bad_alloc, or what the stream throws.
  void commit(std::size_t count);

  // The bytes read so far, as they came; the buffer is empty afterwards.
  // Only for Keep::bytes. May throw std::bad_alloc.
  std::string take();

  // The text read so far, decoded as UTF-8 by text::decode_utf8_lossy's
  // rules, and not taken by the stream; the end of the output (a sequence
  // cut by it) goes to the stream when the stream has taken the text. Valid
  // pieces are handed over, not copied. The buffer is empty afterwards. Only
  // for Keep::text. May throw std::bad_alloc.
  text::CheckedText take_text();

  // Whether the stream has taken the text.
  bool streamed() const noexcept { return taken_ && spill_ == nullptr; }

 private:
  struct Spill;
  struct Piece {
    Pages bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
    // How many of its first bytes are backed by memory already (prepare_pages).
    std::size_t prepared = 0;
  };
  Piece& new_piece(std::size_t least);
  // Decodes `bytes` to the end of the last piece, all but a sequence cut by
  // their end, which the next read may complete; returns how many bytes
  // were decoded.
  std::size_t decode_into_text(std::string_view bytes);
  // The text's end: the last piece up to here is text.
  std::size_t text_end() const noexcept;
  // Offers the text decoded since the last offer to the stream, and drops
  // what the stream took.
  void offer();
  // The same steps with the store: room for a read, and a read checked or
  // decoded into the block.
  std::span<char> store_room();
  void store_commit(std::size_t count);
  // The block has room for `size` bytes.
  void reserve_in_store(std::size_t size);
  // Has the store back the block ahead of the text's end.
  void prepare_store();
  // Decodes `bytes` into the block after the text, all but a sequence cut
  // by their end; returns how many bytes were decoded.
  std::size_t decode_into_store(std::string_view bytes);
  text::CheckedText take_stored_text();

  Keep keep_;
  const TextStream* stream_;
  bool taken_ = false;
  std::vector<Piece> pieces_;
  // Of the last piece: how many bytes are known to be valid UTF-8 while no
  // invalid sequence has come, and how much of the text was offered.
  std::size_t checked_ = 0;
  std::size_t offered_ = 0;
  // Once an invalid sequence came: reads land here, after a sequence cut by
  // the last read's end, and are decoded into new pieces.
  bool decoding_ = false;
  Pages scratch_;
  std::size_t scratch_used_ = 0;
  // With a store: its block, and how much of it is the text and the read
  // not yet checked (checked_ is how much of that is valid UTF-8 while no
  // invalid sequence has come).
  std::unique_ptr<CaptureStore> store_;
  std::span<char> block_;
  std::size_t stored_ = 0;
  std::size_t prepared_ = 0;
  // With spill_after: the file the text goes on into, behind stream_.
  std::unique_ptr<Spill> spill_;
};

}  // namespace tessaly::platform
