// POSIX spill files: O_TMPFILE where the kernel and file system have it (a
// file without a name from the start), otherwise mkstemp and an unlink at
// once.
#if defined(_WIN32)
#error "spill_file_posix.cpp is for POSIX systems only"
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "platform/handles_posix.hpp"
#include "platform/spill_file.hpp"

namespace tessaly::platform {
namespace {

std::string temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

ScopedFd open_unnamed(const std::string& folder) {
#if defined(O_TMPFILE)
  ScopedFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (fd) return fd;
#endif
  std::string name = folder + "/tessaly-text-XXXXXX";
  ScopedFd named(::mkostemp(name.data(), O_CLOEXEC));
  if (named) ::unlink(name.c_str());
  return named;
}

class PosixSpillFile final : public SpillFile {
 public:
  explicit PosixSpillFile(ScopedFd fd) : fd_(std::move(fd)) {}

  bool append(std::string_view bytes) noexcept override {
    std::uint64_t at = size_;
    while (!bytes.empty()) {
      const ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // What a short write put after the old end is past size(): ignored,
        // and given back.
        (void)::ftruncate(fd_.get(), static_cast<off_t>(size_));
        return false;
      }
      at += static_cast<std::uint64_t>(n);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    size_ = at;
    return true;
  }

  std::uint64_t size() const noexcept override { return size_; }

  std::size_t read_at(std::uint64_t offset, std::span<char> into) const override {
    for (;;) {
      const ssize_t n = ::pread(fd_.get(), into.data(), into.size(), static_cast<off_t>(offset));
      if (n > 0) return static_cast<std::size_t>(n);
      if (n < 0 && errno == EINTR) continue;
      throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "reading a temporary file");
    }
  }

  int descriptor() const noexcept override { return fd_.get(); }

 private:
  ScopedFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<SpillFile> make_spill_file() {
  ScopedFd fd = open_unnamed(temporary_folder());
  if (!fd) return nullptr;
  return std::make_unique<PosixSpillFile>(std::move(fd));
}

}  // namespace tessaly::platform
