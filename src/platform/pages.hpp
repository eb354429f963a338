#pragma once
// Memory straight from the OS's page allocator, for large buffers that come
// and go: freeing a block gives its pages back at once, whatever the C
// library's heap thresholds have become by then. One declaration here, one
// implementation per OS (pages_posix.cpp, pages_win32.cpp).

#include <cstddef>
#include <memory>

namespace tessaly::platform {

struct PagesRelease {
  std::size_t size = 0;
  void operator()(char* pages) const noexcept;
};
using Pages = std::unique_ptr<char[], PagesRelease>;

// `size` bytes of fresh pages. Throws std::bad_alloc when the OS has none.
Pages allocate_pages(std::size_t size);

// Has the OS back [data, data + size) of a block from allocate_pages with
// memory now, as writing it would, so that a later write takes no page
// faults. `data` is at a page boundary. Only a hint: where the OS has no such
// call, or no memory at the moment, the write faults them in as usual.
void prepare_pages(char* data, std::size_t size) noexcept;

}  // namespace tessaly::platform
