#include "shell/gtk/extension/sealed_text_gtk.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tessaly::shell::gtk {
namespace {

struct Mapping {
  void* address;
  std::size_t size;
};

}  // namespace

platform::ScopedFd write_sealed_text(std::string_view text) {
  platform::ScopedFd file(::memfd_create("tessaly-text", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return {};
  while (!text.empty()) {
    const ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return {};
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return {};
  return file;
}

BytesPtr map_sealed_text(int fd) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  struct stat facts {};
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0 || ::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    return {};
  }
  const auto size = static_cast<std::size_t>(facts.st_size);
  if (size == 0) return BytesPtr(g_bytes_new(nullptr, 0));
  void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return {};
  return BytesPtr(g_bytes_new_with_free_func(
      address, size,
      [](gpointer held) {
        const std::unique_ptr<Mapping> mapping(static_cast<Mapping*>(held));
        ::munmap(mapping->address, mapping->size);
      },
      new Mapping{address, size}));
}

}  // namespace tessaly::shell::gtk
