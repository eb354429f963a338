#pragma once
// Text known to be valid UTF-8 because it came out of decoding: what a child
// wrote, decoded once as it was captured. Whoever writes it out (as a JSON
// string, or to a web view) need not check it again. It stays in the blocks
// it was decoded into; joining them into one string is left to the callers
// that need one, so that writing a large report out copies nothing. One of
// its parts may lie in a temporary file instead of memory (an error too
// large to hold): for_each_block hands such a part on through one reused
// buffer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pages.hpp"

namespace tessaly::platform {
class CaptureBuffer;
class CaptureStore;
class SpillFile;
}  // namespace tessaly::platform

namespace tessaly::text {

class CheckedText {
 public:
  // The empty text.
  CheckedText() noexcept;
  ~CheckedText();
  CheckedText(CheckedText&&) noexcept;
  CheckedText& operator=(CheckedText&&) noexcept;

  // `bytes` decoded by decode_utf8_lossy's rules.
  static CheckedText decode(std::string_view bytes);

  // `prefix` (decoded as decode() does; normally a fixed English text) as the
  // first part, then the parts of `rest`, moved: a large text gets a prefix
  // without being copied.
  static CheckedText prefixed(std::string_view prefix, CheckedText rest);

  // The text is its parts in order. Each part is whole characters: no
  // sequence starts in one part and ends in the next. part() is for texts
  // held in memory alone (no part in a file): a part in a file has no bytes
  // in memory to view.
  std::size_t part_count() const noexcept { return parts_.size(); }
  std::string_view part(std::size_t index) const noexcept { return {parts_[index].data, parts_[index].size}; }
  bool has_file_part() const noexcept { return file_ != nullptr; }

  // Largest block a part in a file is handed on in.
  static constexpr std::size_t kFileBlock = std::size_t{1} << 20;

  // Hands the text to `use` in order, in blocks of whole characters: each
  // part in memory as it is, a part in a file read in blocks of at most
  // kFileBlock through one buffer that is used again for each (a block is
  // valid only during the call). With `file`, a part in a file is offered
  // to it first (the file, and how many of its first bytes are the part):
  // when it returns true it has handed the part on itself and the file is
  // not read. Throws std::system_error when the file cannot be read, and
  // what `use` and `file` throw.
  using FileUse = std::function<bool(const platform::SpillFile& file, std::uint64_t size)>;
  void for_each_block(const std::function<void(std::string_view block)>& use, const FileUse& file = {}) const;

  // The store the text was captured into (platform::CaptureStore), when
  // the text is its block and nothing else; null otherwise.
  platform::CaptureStore* store() noexcept { return parts_.size() == 1 ? store_.get() : nullptr; }
  const platform::CaptureStore* store() const noexcept { return parts_.size() == 1 ? store_.get() : nullptr; }

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }

  // True when the text holds nothing but white space (is_blank), or nothing.
  // A part in a file is read for it; false when it cannot be read.
  bool is_blank() const noexcept;

  // The whole text in one string of exactly its size; each part is freed
  // once copied, and the text is empty afterwards (also when it throws). May
  // throw std::bad_alloc, and std::system_error when a part in a file cannot
  // be read.
  std::string join() &&;

 private:
  friend class platform::CaptureBuffer;
  struct Part {
    platform::Pages bytes;  // null for the block of the store, and for the file's part
    const char* data = nullptr;  // null for the file's part
    std::size_t size = 0;
  };
  // Only decoding makes parts: the capture buffer, and decode().
  void append(platform::Pages bytes, std::size_t size);
  // The text `file` holds (whole characters, valid UTF-8) as the next part.
  // At most one part of a text is in a file.
  void append_file(std::unique_ptr<platform::SpillFile> file);
  // The part in a file, its first `size` bytes, to `use` in blocks of whole
  // characters through one buffer.
  void read_file_part(std::size_t size, const std::function<void(std::string_view block)>& use) const;

  std::vector<Part> parts_;
  // What holds the part that is a store's block, if one is.
  std::unique_ptr<platform::CaptureStore> store_;
  // What holds the part that is in a file, if one is.
  std::unique_ptr<platform::SpillFile> file_;
};

}  // namespace tessaly::text
