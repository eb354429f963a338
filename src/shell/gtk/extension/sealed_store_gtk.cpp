#include "shell/gtk/extension/sealed_store_gtk.hpp"

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>

#include "platform/spill_file.hpp"

#include "shell/gtk/extension/sealed_text_gtk.hpp"

namespace tessaly::shell::gtk {
namespace {

std::size_t whole_pages(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

// Writes all of `bytes` to `fd`; throws std::system_error when it cannot.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(n < 0 ? errno : ENOSPC, std::generic_category(), "writing a memory file");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Copies the first `size` bytes of `from` to the end of `to` in the kernel.
// False when the kernel will not (nothing is written then); throws when it
// fails midway.
bool send_file(int to, int from, std::uint64_t size) {
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < size) {
    const std::uint64_t left = size - static_cast<std::uint64_t>(offset);
    const ssize_t n = ::sendfile(to, from, &offset, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1U << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && offset == 0 && (errno == EINVAL || errno == ENOSYS)) return false;
    if (n <= 0) throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "copying a temporary file");
  }
  return true;
}

}  // namespace

platform::ScopedFd write_sealed_text(const text::CheckedText& text) {
  platform::ScopedFd file(::memfd_create("tessaly-text", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return {};
  try {
    text.for_each_block([&](std::string_view block) { write_all(file.get(), block); },
                        [&](const platform::SpillFile& spilled, std::uint64_t size) {
                          return spilled.descriptor() >= 0 && send_file(file.get(), spilled.descriptor(), size);
                        });
  } catch (const std::system_error&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (!seal_text_file(file.get())) return {};
  return file;
}

SealedTextStore::SealedTextStore() : file_(::memfd_create("tessaly-text", MFD_CLOEXEC | MFD_ALLOW_SEALING)) {
  if (!file_) throw std::bad_alloc();
}

SealedTextStore::~SealedTextStore() { unmap(); }

void SealedTextStore::unmap() noexcept {
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
  mapping_ = nullptr;
  mapped_ = 0;
}

std::span<char> SealedTextStore::grow(std::size_t size, std::size_t) {
  if (sealed_) throw std::bad_alloc();
  const std::size_t capacity = whole_pages(size);
  if (capacity <= mapped_) return {mapping_, mapped_};
  if (::ftruncate(file_.get(), static_cast<off_t>(capacity)) != 0) throw std::bad_alloc();
  // The mapping grows with the file; what it held stays where it is in the
  // file, so moving it copies nothing.
  void* at = mapping_ != nullptr ? ::mremap(mapping_, mapped_, capacity, MREMAP_MAYMOVE)
                                 : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, file_.get(), 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  mapping_ = static_cast<char*>(at);
  mapped_ = capacity;
  return {mapping_, mapped_};
}

void SealedTextStore::prepare(std::size_t offset, std::size_t size) noexcept {
  // The file's pages are made and mapped now (Linux 5.14 and later; older
  // kernels refuse the advice), outside the reads, which would otherwise
  // take their faults while holding the pipe.
  if (mapping_ != nullptr && offset + size <= mapped_) ::madvise(mapping_ + offset, size, MADV_POPULATE_WRITE);
}

std::string_view SealedTextStore::finish(std::size_t size) {
  sealed_ = true;
  // Sealed with the mapping the text was captured into still in place:
  // taking down a writable mapping of a whole report, every page of it
  // mapped, takes about a seventh of the time its capture took, and is left
  // to the store's end, once the file is on its way. The mapping is the
  // only way left to write the file; the text is read through it and never
  // written again.
  if (::ftruncate(file_.get(), static_cast<off_t>(size)) != 0 || !seal_captured_text_file(file_.get())) {
    throw std::bad_alloc();
  }
  if (size == 0) unmap();
  return {mapping_, size};
}

platform::ScopedFd SealedTextStore::take_file() noexcept { return sealed_ ? std::move(file_) : platform::ScopedFd(); }

std::unique_ptr<platform::CaptureStore> make_sealed_text_store() { return std::make_unique<SealedTextStore>(); }

}  // namespace tessaly::shell::gtk
