#if defined(_WIN32)
#error "pages_posix.cpp is for POSIX systems only"
#endif

#include <sys/mman.h>

#include <new>

#include "platform/pages.hpp"

namespace tessaly::platform {

void PagesRelease::operator()(char* pages) const noexcept { ::munmap(pages, size); }

// Ordinary pages, without asking for huge ones: in a virtual machine whose
// host takes back free guest memory in 2 MiB blocks (free page reporting), a
// huge page is such a block, and faulting it in again cost so much on the
// host that capturing a 256 MiB report took 3-5 times as long as with small
// pages, which showed no such cost.
Pages allocate_pages(std::size_t size) {
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return Pages(static_cast<char*>(pages), PagesRelease{size});
}

void prepare_pages(char* data, std::size_t size) noexcept {
#if defined(MADV_POPULATE_WRITE)
  // Linux 5.14 and later; older kernels refuse the advice, and nothing changes.
  ::madvise(data, size, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace tessaly::platform
