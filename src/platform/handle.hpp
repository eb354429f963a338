#pragma once
// One owner type for every OS handle: file descriptors, Win32 HANDLEs,
// window, menu and GDI handles, GObject references and the like. Move-only;
// the destructor releases what it holds, so no error branch frees by hand.
// The aliases of each platform are in one header: handles_posix.hpp,
// handles_win32.hpp, and shell/gtk/gobject_ptr.hpp for GLib's.

#include <utility>

namespace tessaly::platform {

// Owns a `T` and releases it with `Release(value)` (a function, or a
// function pointer whose parameter `T` converts to); `Invalid` is the value
// that owns nothing and is never released.
template <typename T, auto Release, auto Invalid = T{}>
class Handle {
 public:
  Handle() noexcept = default;
  explicit Handle(T value) noexcept : value_(value) {}
  Handle(Handle&& other) noexcept : value_(other.take()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.take());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  T get() const noexcept { return value_; }
  bool valid() const noexcept { return value_ != invalid(); }
  explicit operator bool() const noexcept { return valid(); }

  // Gives up ownership without releasing.
  [[nodiscard]] T take() noexcept { return std::exchange(value_, invalid()); }

  void reset(T value = invalid()) noexcept {
    const T old = std::exchange(value_, value);
    if (old != invalid()) Release(old);
  }

 private:
  static constexpr T invalid() noexcept { return static_cast<T>(Invalid); }
  T value_ = invalid();
};

}  // namespace tessaly::platform
