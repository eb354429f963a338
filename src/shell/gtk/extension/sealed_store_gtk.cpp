#include "shell/gtk/extension/sealed_store_gtk.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "shell/gtk/extension/sealed_text_gtk.hpp"

namespace tessaly::shell::gtk {
namespace {

std::size_t whole_pages(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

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
  // The file cannot be sealed against writing while a writable mapping of
  // it exists: the text is mapped again, read-only.
  unmap();
  sealed_ = true;
  if (::ftruncate(file_.get(), static_cast<off_t>(size)) != 0 || !seal_text_file(file_.get())) {
    throw std::bad_alloc();
  }
  if (size == 0) return {};
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file_.get(), 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  mapping_ = static_cast<char*>(at);
  mapped_ = size;
  return {mapping_, size};
}

platform::ScopedFd SealedTextStore::take_file() noexcept { return sealed_ ? std::move(file_) : platform::ScopedFd(); }

std::unique_ptr<platform::CaptureStore> make_sealed_text_store() { return std::make_unique<SealedTextStore>(); }

}  // namespace tessaly::shell::gtk
