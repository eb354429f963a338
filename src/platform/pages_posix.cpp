#if defined(_WIN32)
#error "pages_posix.cpp is for POSIX systems only"
#endif

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "pages.hpp"

namespace tessaly::platform {
namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void PagesRelease::operator()(char* pages) const noexcept { ::munmap(pages, size); }

Pages allocate_pages(std::size_t size) {
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  // Large blocks are filled at once (a child's output read into them): huge
  // pages where the system gives them on request make that one fault per
  // 2 MiB instead of one per 4 KiB. Only advice; without it nothing changes.
  if (size >= kHugePage) ::madvise(pages, size, MADV_HUGEPAGE);
  return Pages(static_cast<char*>(pages), PagesRelease{size});
}

void expect_whole_write(char* data, std::size_t size) noexcept {
  if (size < 2 * kHugePage) return;
  // madvise takes whole pages: the part of the block that covers them.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace tessaly::platform
