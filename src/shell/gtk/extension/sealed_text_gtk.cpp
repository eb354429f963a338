/*
 * Moves text between processes through a sealed memfd. The writing side gathers the parts into a
 * new file and seals it last, since no write can follow the seal. The receiving side takes the
 * size from sealed_text_size, which also vets the descriptor, then either maps the file or copies
 * it into a buffer of that size.
 */
#include "shell/gtk/extension/sealed_text_gtk.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

namespace tessaly::shell::gtk {
namespace {

// At most as many parts as one writev takes on every system (IOV_MAX is
// 1024 on Linux).
constexpr std::size_t kPartsPerWrite = 64;

// Linux reads at most about 2 GiB in one call: a text is read 1 GiB at a
// time.
constexpr std::size_t kMostReadAtOnce = std::size_t{1} << 30;

// What munmap needs when the last reference to the bytes goes: the free function gets a single
// pointer, so address and length travel together.
struct Mapping {
  void* address;
  std::size_t size;
};

}  // namespace

platform::ScopedFd write_sealed_text(std::span<const std::string_view> parts) {
  platform::ScopedFd file(::memfd_create("tessaly-text", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return {};
  std::array<iovec, kPartsPerWrite> vectors{};
  std::size_t next = 0;    // the first part not wholly written
  std::size_t offset = 0;  // how much of it is written
  while (next < parts.size()) {
    std::size_t count = 0;
    for (std::size_t i = next; i < parts.size() && count < vectors.size(); ++i) {
      const std::string_view part = i == next ? parts[i].substr(offset) : parts[i];
      if (part.empty()) continue;
      vectors[count++] = {const_cast<char*>(part.data()), part.size()};
    }
    // Only empty parts are left. An empty text ends here too and still yields a sealed file, where
    // a writev of nothing would return 0 and count as failure below.
    if (count == 0) break;
    const ssize_t written = ::writev(file.get(), vectors.data(), static_cast<int>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return {};
    // writev may stop inside a part. With parts of 3 and 5 bytes and 5 written, the first is used
    // up, left falls to 2, and the next round starts at offset 2 of the second.
    for (auto left = static_cast<std::size_t>(written); left != 0;) {
      const std::size_t rest = parts[next].size() - offset;
      if (left < rest) {
        offset += left;
        break;
      }
      left -= rest;
      ++next;
      offset = 0;
    }
    while (next < parts.size() && parts[next].size() == offset) {
      ++next;
      offset = 0;
    }
  }
  if (!seal_text_file(file.get())) return {};
  return file;
}

bool seal_text_file(int fd) {
  return ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

bool seal_captured_text_file(int fd) {
  return ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) == 0;
}

std::optional<std::size_t> sealed_text_size(int fd) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  struct stat facts {};
  // Files from both sealing functions pass, as each sets F_SEAL_SHRINK.
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0 || ::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(facts.st_size);
}

BytesPtr map_sealed_text(int fd) {
  const std::optional<std::size_t> sealed = sealed_text_size(fd);
  if (!sealed) return {};
  const std::size_t size = *sealed;
  // mmap refuses a length of 0, so an empty text becomes empty bytes, and null keeps meaning
  // failure.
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

bool read_sealed_text(int fd, std::span<char> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const std::size_t want = std::min(into.size() - done, kMostReadAtOnce);
    // The explicit offset matters: a passed descriptor shares its file position with the writer's,
    // which writing left at the end.
    const ssize_t n = ::pread(fd, into.data() + done, want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or the file ended early
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace tessaly::shell::gtk
