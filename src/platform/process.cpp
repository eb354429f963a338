// The parts of running a child program that every OS shares.
#include <algorithm>

#include "capture_buffer.hpp"
#include "process.hpp"

namespace tessaly::platform {

std::span<char> CaptureBuffer::room() {
  constexpr std::size_t kMinimumRoom = 64 * 1024;
  if (bytes_.size() - used_ < kMinimumRoom) {
    bytes_.resize(std::max(bytes_.size() * 2, used_ + kMinimumRoom));
  }
  return std::span<char>(bytes_).subspan(used_);
}

std::string CaptureBuffer::take() noexcept {
  bytes_.resize(used_);  // shrinking never allocates
  used_ = 0;
  return std::move(bytes_);
}

std::string os_error_description(std::string_view message, long code) {
  std::string text(message);
  text.append(" (os error ").append(std::to_string(code)).append(")");
  return text;
}

}  // namespace tessaly::platform
