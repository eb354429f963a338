#pragma once
// Where a child's output is read to: reads land straight in the string that
// becomes the result, so the bytes are never copied after the read.

#include <span>
#include <string>

namespace tessaly::platform {

class CaptureBuffer {
 public:
  // Free space for the next read, at least 64 KiB; grows the storage
  // geometrically. May throw std::bad_alloc.
  std::span<char> room();

  // Marks `count` bytes of the last room() as read.
  void commit(std::size_t count) noexcept { used_ += count; }

  // The bytes read so far; the buffer is empty afterwards.
  std::string take() noexcept;

 private:
  std::string bytes_;
  std::size_t used_ = 0;
};

}  // namespace tessaly::platform
