#include "platform/checked_text.hpp"

#include <algorithm>
#include <utility>

#include "platform/capture_buffer.hpp"
#include "platform/text.hpp"

namespace tessaly::text {

CheckedText::CheckedText() noexcept = default;
CheckedText::~CheckedText() = default;
CheckedText::CheckedText(CheckedText&&) noexcept = default;
CheckedText& CheckedText::operator=(CheckedText&&) noexcept = default;

CheckedText CheckedText::decode(std::string_view bytes) {
  CheckedText text;
  const bool valid = valid_utf8_prefix(bytes) == bytes.size();
  // (Invalid bytes can decode to as many bytes as they are: a cut
  // three-byte sequence becomes one U+FFFD.)
  const std::size_t size = valid ? bytes.size() : lossy_utf8_size(bytes);
  if (size == 0) return text;
  platform::Pages part = platform::allocate_pages(valid ? size : size + kDecodeSlack);
  if (valid) {
    std::ranges::copy(bytes, part.get());
  } else {
    decode_utf8_lossy_to(bytes, part.get());
  }
  text.append(std::move(part), size);
  return text;
}

CheckedText CheckedText::prefixed(std::string_view prefix, CheckedText rest) {
  CheckedText text = decode(prefix);
  text.parts_.reserve(text.parts_.size() + rest.parts_.size());
  for (Part& part : rest.parts_) text.parts_.push_back(std::move(part));
  rest.parts_.clear();
  text.store_ = std::move(rest.store_);
  return text;
}

void CheckedText::append(platform::Pages bytes, std::size_t size) {
  if (size == 0) return;
  const char* data = bytes.get();
  parts_.push_back({std::move(bytes), data, size});
}

std::size_t CheckedText::size() const noexcept {
  std::size_t size = 0;
  for (const Part& part : parts_) size += part.size;
  return size;
}

bool CheckedText::is_blank() const noexcept {
  // Parts hold whole characters, so white space never spans two of them.
  return std::ranges::all_of(parts_, [](const Part& part) {
    return text::is_blank(std::string_view(part.data, part.size));
  });
}

std::string CheckedText::join() && {
  const std::size_t total = size();
  std::string joined;
  joined.resize_and_overwrite(total, [&](char* data, std::size_t) {
    char* out = data;
    for (Part& part : parts_) {
      out = std::ranges::copy_n(part.data, static_cast<std::ptrdiff_t>(part.size), out).out;
      part.bytes.reset();
    }
    return total;
  });
  parts_.clear();
  store_.reset();
  return joined;
}

}  // namespace tessaly::text
