#include "platform/checked_text.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/capture_buffer.hpp"
#include "platform/spill_file.hpp"
#include "platform/text.hpp"

namespace tessaly::text {
namespace {

// How much of `block`, the start of valid UTF-8 that goes on after it, is
// whole characters: all but a sequence its end cuts.
std::size_t whole_characters(std::string_view block) noexcept {
  for (std::size_t back = 1; back <= 4 && back <= block.size(); ++back) {
    const auto byte = static_cast<unsigned char>(block[block.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    return length <= back ? block.size() : block.size() - back;
  }
  return block.size();
}

}  // namespace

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
  text.file_ = std::move(rest.file_);
  return text;
}

void CheckedText::append_file(std::unique_ptr<platform::SpillFile> file) {
  if (file == nullptr || file->size() == 0) return;
  parts_.push_back({platform::Pages(), nullptr, static_cast<std::size_t>(file->size())});
  file_ = std::move(file);
}

void CheckedText::for_each_block(const std::function<void(std::string_view block)>& use, const FileUse& file) const {
  for (const Part& part : parts_) {
    if (part.data != nullptr) {
      use(std::string_view(part.data, part.size));
    } else if (!file || !file(*file_, part.size)) {
      read_file_part(part.size, use);
    }
  }
}

void CheckedText::read_file_part(std::size_t size, const std::function<void(std::string_view block)>& use) const {
  const std::size_t capacity = std::min(kFileBlock, size);
  const platform::Pages buffer = platform::allocate_pages(capacity);
  // A sequence a block cuts goes on at the start of the next one.
  std::size_t carried = 0;
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t wanted = std::min(capacity - carried, size - offset);
    std::size_t read = 0;
    while (read < wanted) read += file_->read_at(offset + read, {buffer.get() + carried + read, wanted - read});
    offset += read;
    const std::string_view block(buffer.get(), carried + read);
    const std::size_t whole = offset == size ? block.size() : whole_characters(block);
    if (whole != 0) use(block.substr(0, whole));
    std::copy(block.begin() + static_cast<std::ptrdiff_t>(whole), block.end(), buffer.get());
    carried = block.size() - whole;
  }
}

void CheckedText::append(platform::Pages bytes, std::size_t size) {
  if (size == 0) return;
  const char* data = bytes.get();
  parts_.push_back({std::move(bytes), data, size});
}

std::size_t CheckedText::size() const noexcept {
  // (The file's part counts its size as any part does.)
  std::size_t size = 0;
  for (const Part& part : parts_) size += part.size;
  return size;
}

bool CheckedText::is_blank() const noexcept {
  // Blocks hold whole characters, so white space never spans two of them.
  bool blank = true;
  try {
    for_each_block([&](std::string_view block) { blank = blank && text::is_blank(block); });
  } catch (...) {
    return false;
  }
  return blank;
}

std::string CheckedText::join() && {
  const std::size_t total = size();
  std::string joined;
  // What reading a part in a file throws is thrown once the string is whole
  // again, not from inside resize_and_overwrite.
  std::exception_ptr failure;
  joined.resize_and_overwrite(total, [&](char* data, std::size_t) -> std::size_t {
    char* out = data;
    try {
      for (Part& part : parts_) {
        if (part.data == nullptr) {
          read_file_part(part.size, [&](std::string_view block) { out = std::ranges::copy(block, out).out; });
          continue;
        }
        out = std::ranges::copy_n(part.data, static_cast<std::ptrdiff_t>(part.size), out).out;
        part.bytes.reset();
      }
    } catch (...) {
      failure = std::current_exception();
      return 0;
    }
    return total;
  });
  parts_.clear();
  store_.reset();
  file_.reset();
  if (failure) std::rethrow_exception(failure);
  return joined;
}

}  // namespace tessaly::text
