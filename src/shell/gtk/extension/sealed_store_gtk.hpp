#pragma once
// A report captured straight into the memory file that hands it to the web
// process extension (page_extension_gtk.hpp): the capture's store is the
// file, grown as the engine writes and sealed when its output ends, so the
// text is never copied between the pipe and the web process.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "platform/capture_buffer.hpp"
#include "platform/handles_posix.hpp"

namespace tessaly::shell::gtk {

class SealedTextStore final : public platform::CaptureStore {
 public:
  // A new, empty memory file. Throws std::bad_alloc when the system
  // refuses one.
  SealedTextStore();
  ~SealedTextStore() override;
  SealedTextStore(const SealedTextStore&) = delete;
  SealedTextStore& operator=(const SealedTextStore&) = delete;

  // The file mapped for writing, at least `size` bytes (whole pages).
  std::span<char> grow(std::size_t size, std::size_t kept) override;
  void prepare(std::size_t offset, std::size_t size) noexcept override;
  // Cuts the file to `size` bytes and seals it (seal_captured_text_file);
  // the bytes stay where they were captured, in the store's own mapping,
  // while the store lives.
  std::string_view finish(std::size_t size) override;

  // The sealed file, once finished (invalid before, and once taken).
  platform::ScopedFd take_file() noexcept;

 private:
  void unmap() noexcept;

  platform::ScopedFd file_;
  char* mapping_ = nullptr;
  std::size_t mapped_ = 0;
  bool sealed_ = false;
};

// A new memory file holding `text`, sealed as write_sealed_text's are;
// invalid when the system refuses one, or a part of the text in a file
// cannot be read. Parts in memory are written as they lie; a part in a file
// is copied into it by the kernel (sendfile), or, where that is refused,
// through one reused block: the text is never held whole on the way.
platform::ScopedFd write_sealed_text(const text::CheckedText& text);

// A new SealedTextStore: the GTK shell's report_store().
std::unique_ptr<platform::CaptureStore> make_sealed_text_store();

}  // namespace tessaly::shell::gtk
