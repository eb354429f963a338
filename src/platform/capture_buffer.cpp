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
// bytes.
constexpr std::size_t kLargestPiece = std::size_t{16} << 20;
// How far ahead of the next read its pages are backed with memory. A page
// fault inside a read is taken while the pipe is locked, and the child cannot
// write meanwhile; taken before the read, it overlaps with the child refilling
// the pipe (1 MiB on Linux).
constexpr std::size_t kPreparedAhead = std::size_t{1} << 20;
// Where reads land once a text is broken: as much as the pipe holds, and
// the sequence the last read cut.
constexpr std::size_t kScratch = (std::size_t{1} << 20) + 4;
// An invalid byte decodes to three (U+FFFD): what a read of n bytes may
// become.
constexpr std::size_t kMostDecodedPerByte = 3;
// A read into a store: as much as the pipe holds, so that what is left of
// it to decode once the text breaks (with a sequence the read before cut)
// fits the scratch buffer.
constexpr std::size_t kStoreRead = kScratch - 4;
// The one piece a streamed text is read into, again and again: as much as
// the pipe holds, so that one read takes all the child has written.
constexpr std::size_t kStreamPiece = kScratch;

// Hands each piece's bytes to `use` in order, freeing each piece after it.
template <class Pieces, class Use>
void consume(Pieces& pieces, Use use) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    use(i, std::string_view(pieces[i].bytes.get(), pieces[i].used));
    pieces[i].bytes.reset();
  }
}

// How many bytes of `bytes` decode as they would within the whole output:
// all but a sequence cut by their end.
std::size_t complete_end(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    if (text::cut_sequence(bytes.substr(bytes.size() - back))) return bytes.size() - back;
  }
  return bytes.size();
}

}  // namespace

// The stream a spilled text goes into: the file, and after a failed write
// the memory the rest is held in. Its functions are those of `stream`,
// which the buffer calls as it calls any stream.
struct CaptureBuffer::Spill {
  std::size_t held_at_most = 0;
  SpillFileMaker make_file;
  std::size_t decoded = 0;
  bool tried = false;
  std::unique_ptr<SpillFile> file;
  bool failed = false;
  // After a failed write: the text held since, and the block it fills.
  text::CheckedText rest;
  Pages block;
  std::size_t block_size = 0;
  std::size_t block_used = 0;
  TextStream stream;

  bool takes(std::string_view fresh) {
    decoded += fresh.size();
    if (decoded <= held_at_most || tried) return false;
    tried = true;
    try {
      file = make_file();
    } catch (...) {
      file = nullptr;
    }
    return file != nullptr;
  }

  void write(std::string_view text) {
    if (!failed && file->append(text)) return;
    failed = true;
    hold(text);
  }

  // Kept in blocks that double as the pieces do.
  void hold(std::string_view text) {
    if (block_size - block_used < text.size()) {
      const std::size_t size = std::max({text.size(), std::min(2 * block_size, kLargestPiece), kMinimumRoom});
      end_block();
      block = allocate_pages(size);
      block_size = size;
    }
    std::ranges::copy(text, block.get() + block_used);
    block_used += text.size();
  }

  void end_block() {
    if (block_used != 0) rest.append(std::move(block), block_used);
    block.reset();
    block_size = 0;
    block_used = 0;
  }
};

CaptureBuffer::CaptureBuffer(Keep keep, const TextStream* stream, std::unique_ptr<CaptureStore> store)
    : keep_(keep),
      stream_(keep == Keep::text ? stream : nullptr),
      store_(keep == Keep::text && stream_ == nullptr ? std::move(store) : nullptr) {}
CaptureBuffer::~CaptureBuffer() = default;
CaptureBuffer::CaptureBuffer(CaptureBuffer&&) noexcept = default;
CaptureBuffer& CaptureBuffer::operator=(CaptureBuffer&&) noexcept = default;

void CaptureBuffer::spill_after(std::size_t held, SpillFileMaker make_file) {
  if (keep_ != Keep::text || stream_ != nullptr || store_ != nullptr) return;
  spill_ = std::make_unique<Spill>();
  spill_->held_at_most = held;
  spill_->make_file = std::move(make_file);
  // (The spill lives on the heap: its stream stays where it is when the
  // buffer moves.)
  Spill* spill = spill_.get();
  spill_->stream.takes = [spill](std::string_view fresh) { return spill->takes(fresh); };
  spill_->stream.write = [spill](std::string_view text) { spill->write(text); };
  stream_ = &spill_->stream;
}

CaptureBuffer::Piece& CaptureBuffer::new_piece(std::size_t least) {
  const std::size_t first = stream_ != nullptr ? kStreamPiece : kMinimumRoom;
  const std::size_t doubled = pieces_.empty() ? first : std::min(pieces_.back().capacity * 2, kLargestPiece);
  const std::size_t capacity = std::max(doubled, least);
  pieces_.push_back(Piece{allocate_pages(capacity), capacity, 0, 0});
  return pieces_.back();
}

std::span<char> CaptureBuffer::room() {
  if (store_) return store_room();
  if (decoding_) {
    // Each read is decoded into the last piece, which must have room for
    // the most it can become.
    const auto fits = [&] {
      const Piece& last = pieces_.back();
      const std::size_t free = last.capacity - last.used;
      return free < text::kDecodeSlack ? 0 : (free - text::kDecodeSlack) / kMostDecodedPerByte;
    };
    if (fits() < scratch_used_ + kMinimumRoom) {
      // (The last piece's text was offered with the last read.)
      new_piece(kMostDecodedPerByte * kScratch + text::kDecodeSlack);
      offered_ = 0;
    }
    const std::size_t size = std::min(kScratch, fits()) - scratch_used_;
    return {scratch_.get() + scratch_used_, size};
  }
  if (pieces_.empty() || pieces_.back().capacity - pieces_.back().used < kMinimumRoom) {
    // A sequence the last read cut goes on in the new piece, so that every
    // piece holds whole characters.
    const bool text = keep_ == Keep::text && !pieces_.empty();
    const std::size_t cut = text ? pieces_.back().used - checked_ : 0;
    Piece& next = new_piece(0);
    if (text) {
      Piece& full = pieces_[pieces_.size() - 2];
      std::copy_n(full.bytes.get() + checked_, cut, next.bytes.get());
      full.used = checked_;
      next.used = cut;
    }
    // (The full piece's text was offered with the last read.)
    checked_ = 0;
    offered_ = 0;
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

std::size_t CaptureBuffer::text_end() const noexcept {
  if (pieces_.empty()) return 0;
  return decoding_ ? pieces_.back().used : checked_;
}

std::size_t CaptureBuffer::decode_into_text(std::string_view bytes) {
  const std::size_t end = complete_end(bytes);
  if (end == 0) return 0;
  // room() made room for the most it can become.
  Piece& last = pieces_.back();
  char* const out = last.bytes.get() + last.used;
  last.used += static_cast<std::size_t>(text::decode_utf8_lossy_to(bytes.substr(0, end), out) - out);
  return end;
}

void CaptureBuffer::commit(std::size_t count) {
  if (store_) return store_commit(count);
  if (keep_ == Keep::bytes) {
    pieces_.back().used += count;
    return;
  }
  if (decoding_) {
    scratch_used_ += count;
    const std::string_view read(scratch_.get(), scratch_used_);
    const std::size_t decoded = decode_into_text(read);
    std::copy(read.begin() + static_cast<std::ptrdiff_t>(decoded), read.end(), scratch_.get());
    scratch_used_ -= decoded;
    return offer();
  }
  Piece& last = pieces_.back();
  last.used += count;
  const std::string_view fresh(last.bytes.get() + checked_, last.used - checked_);
  const std::size_t valid = text::valid_utf8_prefix(fresh);
  checked_ += valid;
  const std::string_view rest = fresh.substr(valid);
  if (rest.empty() || text::cut_sequence(rest)) return offer();

  // Broken: the rest of this read is decoded, and every read after it.
  offer();  // (which may drop the valid text, moving the rest to the piece's start)
  const std::size_t left = pieces_.back().used - checked_;
  scratch_ = allocate_pages(kScratch);
  prepare_pages(scratch_.get(), kScratch);
  new_piece(kMostDecodedPerByte * (left + kScratch) + text::kDecodeSlack);
  decoding_ = true;
  offered_ = 0;
  Piece& held = pieces_[pieces_.size() - 2];
  const std::string_view bytes(held.bytes.get() + checked_, left);
  const std::size_t decoded = decode_into_text(bytes);
  scratch_used_ = left - decoded;
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(decoded), bytes.end(), scratch_.get());
  held.used = checked_;
  offer();
}

void CaptureBuffer::offer() {
  if (stream_ == nullptr || pieces_.empty()) return;
  Piece& last = pieces_.back();
  const std::size_t end = text_end();
  if (!taken_) {
    const std::string_view fresh(last.bytes.get() + offered_, end - offered_);
    offered_ = end;
    if (fresh.empty() || !stream_->takes(fresh)) return;
    taken_ = true;
    for (std::size_t i = 0; i + 1 < pieces_.size(); ++i) {
      if (pieces_[i].used != 0) stream_->write(std::string_view(pieces_[i].bytes.get(), pieces_[i].used));
    }
    pieces_.erase(pieces_.begin(), pieces_.end() - 1);
    stream_->write(std::string_view(pieces_.back().bytes.get(), end));
  } else if (end != 0) {
    stream_->write(std::string_view(last.bytes.get(), end));
  }
  // What was written is dropped: the piece is used again from its start,
  // with the sequence the last read cut.
  Piece& kept = pieces_.back();
  std::copy(kept.bytes.get() + end, kept.bytes.get() + kept.used, kept.bytes.get());
  kept.used -= end;
  if (!decoding_) checked_ = 0;
  offered_ = 0;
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
  if (store_) return take_stored_text();
  // What is left undecoded ends the output: a sequence cut by it (at most
  // three bytes), which becomes U+FFFD now.
  text::CheckedText end;
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    const std::string_view rest = decoding_ ? std::string_view(scratch_.get(), scratch_used_)
                                            : std::string_view(last.bytes.get() + checked_, last.used - checked_);
    end = text::CheckedText::decode(rest);
    if (!decoding_) last.used = checked_;
  }
  if (stream_ != nullptr && !taken_ && !end.empty() && stream_->takes(end.part(0))) {
    taken_ = true;
    for (const Piece& piece : pieces_) {
      if (piece.used != 0) stream_->write(std::string_view(piece.bytes.get(), piece.used));
    }
  }
  text::CheckedText text;
  if (taken_) {
    for (std::size_t i = 0; i < end.part_count(); ++i) stream_->write(end.part(i));
    if (spill_ != nullptr) {
      spill_->end_block();
      text.append_file(std::move(spill_->file));
      for (text::CheckedText::Part& part : spill_->rest.parts_) text.parts_.push_back(std::move(part));
      spill_->rest = {};
    }
  } else {
    for (Piece& piece : pieces_) text.append(std::move(piece.bytes), piece.used);
    for (text::CheckedText::Part& part : end.parts_) text.parts_.push_back(std::move(part));
  }
  pieces_.clear();
  scratch_.reset();
  scratch_used_ = 0;
  decoding_ = false;
  checked_ = 0;
  offered_ = 0;
  if (spill_ != nullptr) {
    // What is read after this is held, and spilled, afresh.
    taken_ = false;
    spill_->decoded = 0;
    spill_->tried = false;
    spill_->failed = false;
  }
  return text;
}

void CaptureBuffer::reserve_in_store(std::size_t size) {
  if (block_.size() >= size) return;
  // Grown like the pieces: doubling, then by the largest piece at a time.
  const std::size_t step = std::clamp(block_.size(), kMinimumRoom, kLargestPiece);
  block_ = store_->grow(std::max(size, block_.size() + step), stored_);
}

std::span<char> CaptureBuffer::store_room() {
  if (decoding_) {
    // Each read is decoded into the block, which must have room for the
    // most it can become.
    reserve_in_store(stored_ + kMostDecodedPerByte * kScratch + text::kDecodeSlack);
    prepare_store();
    return {scratch_.get() + scratch_used_, kScratch - scratch_used_};
  }
  reserve_in_store(stored_ + kStoreRead);
  prepare_store();
  return {block_.data() + stored_, kStoreRead};
}

void CaptureBuffer::prepare_store() {
  // Backed ahead of the text's end, in whole 64 KiB steps, as the pieces are.
  const std::size_t ahead =
      std::min(block_.size(), (stored_ + kPreparedAhead + kMinimumRoom - 1) / kMinimumRoom * kMinimumRoom);
  if (prepared_ < ahead) {
    store_->prepare(prepared_, ahead - prepared_);
    prepared_ = ahead;
  }
}

std::size_t CaptureBuffer::decode_into_store(std::string_view bytes) {
  const std::size_t end = complete_end(bytes);
  if (end == 0) return 0;
  // store_room() made room for the most it can become.
  char* const out = block_.data() + stored_;
  stored_ += static_cast<std::size_t>(text::decode_utf8_lossy_to(bytes.substr(0, end), out) - out);
  return end;
}

void CaptureBuffer::store_commit(std::size_t count) {
  if (decoding_) {
    scratch_used_ += count;
    const std::string_view read(scratch_.get(), scratch_used_);
    const std::size_t decoded = decode_into_store(read);
    std::copy(read.begin() + static_cast<std::ptrdiff_t>(decoded), read.end(), scratch_.get());
    scratch_used_ -= decoded;
    return;
  }
  stored_ += count;
  const std::string_view fresh(block_.data() + checked_, stored_ - checked_);
  const std::size_t valid = text::valid_utf8_prefix(fresh);
  checked_ += valid;
  const std::string_view rest = fresh.substr(valid);
  if (rest.empty() || text::cut_sequence(rest)) return;

  // Broken: the rest of this read goes to the scratch buffer, and every
  // read after it; they are decoded from there into the block.
  scratch_ = allocate_pages(kScratch);
  prepare_pages(scratch_.get(), kScratch);
  std::ranges::copy(rest, scratch_.get());
  scratch_used_ = rest.size();
  stored_ = checked_;
  decoding_ = true;
  reserve_in_store(stored_ + kMostDecodedPerByte * kScratch + text::kDecodeSlack);
  store_commit(0);
}

text::CheckedText CaptureBuffer::take_stored_text() {
  // What is left undecoded ends the output: a sequence cut by it (at most
  // three bytes), which becomes U+FFFD now.
  const std::string_view rest = decoding_ ? std::string_view(scratch_.get(), scratch_used_)
                                          : std::string_view(block_.data() + checked_, stored_ - checked_);
  const std::string end = text::decode_utf8_lossy(std::string(rest));
  if (!decoding_) stored_ = checked_;
  text::CheckedText text;
  if (stored_ + end.size() != 0) {
    reserve_in_store(stored_ + end.size());
    std::ranges::copy(end, block_.data() + stored_);
    stored_ += end.size();
    const std::string_view bytes = store_->finish(stored_);
    text.parts_.push_back({Pages(), bytes.data(), bytes.size()});
    text.store_ = std::move(store_);
  }
  store_.reset();
  block_ = {};
  stored_ = 0;
  prepared_ = 0;
  scratch_.reset();
  scratch_used_ = 0;
  decoding_ = false;
  checked_ = 0;
  return text;
}

}  // namespace tessaly::platform
