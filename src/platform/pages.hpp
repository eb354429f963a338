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

// Tells the OS that the fresh, untouched block [data, data + size) (from any
// allocator) is about to be written whole, so that it may back it with
// larger pages. Only advice: the block works the same without it.
void expect_whole_write(char* data, std::size_t size) noexcept;

}  // namespace tessaly::platform
