#pragma once
// One owner type for every OS handle: file descriptors, Win32 HANDLEs and the
// like. Move-only; the destructor releases what it holds.

#include <utility>

namespace tessaly::platform {

// `Traits` provides `static T invalid()` and `static void release(T)`.
template <typename T, typename Traits>
class ScopedHandle {
 public:
  ScopedHandle() noexcept = default;
  explicit ScopedHandle(T value) noexcept : value_(value) {}
  ScopedHandle(ScopedHandle&& other) noexcept : value_(other.take()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.take());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { reset(); }

  T get() const noexcept { return value_; }
  bool valid() const noexcept { return value_ != Traits::invalid(); }
  explicit operator bool() const noexcept { return valid(); }

  // Gives up ownership without releasing.
  [[nodiscard]] T take() noexcept { return std::exchange(value_, Traits::invalid()); }

  void reset(T value = Traits::invalid()) noexcept {
    const T old = std::exchange(value_, value);
    if (old != Traits::invalid()) Traits::release(old);
  }

 private:
  T value_ = Traits::invalid();
};

}  // namespace tessaly::platform
