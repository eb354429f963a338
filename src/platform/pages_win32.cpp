#if !defined(_WIN32)
#error "pages_win32.cpp is for Windows only"
#endif

#include <windows.h>

#include <new>

#include "platform/pages.hpp"

namespace tessaly::platform {

void PagesRelease::operator()(char* pages) const noexcept { ::VirtualFree(pages, 0, MEM_RELEASE); }

Pages allocate_pages(std::size_t size) {
  void* pages = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (pages == nullptr) throw std::bad_alloc();
  return Pages(static_cast<char*>(pages), PagesRelease{size});
}

// Committed pages are backed on first touch; there is no call to do it
// ahead for private memory.
void prepare_pages(char*, std::size_t) noexcept {}

}  // namespace tessaly::platform
