#pragma once
// Text known to be valid UTF-8 because it came out of decoding: what a child
// wrote, decoded once as it was captured. Whoever writes it out (as a JSON
// string, or to a web view) need not check it again. It stays in the blocks
// it was decoded into; joining them into one string is left to the callers
// that need one, so that writing a large report out copies nothing.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pages.hpp"

namespace tessaly::platform {
class CaptureBuffer;
class CaptureStore;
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
  // sequence starts in one part and ends in the next.
  std::size_t part_count() const noexcept { return parts_.size(); }
  std::string_view part(std::size_t index) const noexcept { return {parts_[index].data, parts_[index].size}; }

  // The store the text was captured into (platform::CaptureStore), when
  // the text is its block and nothing else; null otherwise.
  platform::CaptureStore* store() noexcept { return parts_.size() == 1 ? store_.get() : nullptr; }
  const platform::CaptureStore* store() const noexcept { return parts_.size() == 1 ? store_.get() : nullptr; }

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }

  // True when the text holds nothing but white space (is_blank), or nothing.
  bool is_blank() const noexcept;

  // The whole text in one string of exactly its size; each part is freed
  // once copied, and the text is empty afterwards. May throw std::bad_alloc.
  std::string join() &&;

 private:
  friend class platform::CaptureBuffer;
  struct Part {
    platform::Pages bytes;  // null for the block of the store
    const char* data = nullptr;
    std::size_t size = 0;
  };
  // Only decoding makes parts: the capture buffer, and decode().
  void append(platform::Pages bytes, std::size_t size);

  std::vector<Part> parts_;
  // What holds the part that is a store's block, if one is.
  std::unique_ptr<platform::CaptureStore> store_;
};

}  // namespace tessaly::text
