#pragma once
// A temporary file a text goes on into once it is too large to be held in
// memory: unlinked from the start (nothing is left behind, whatever ends the
// process), written at its end, read back by offset. Its pages are the file
// cache's, not the process's own memory, as long as it is never mapped. One
// declaration here, one implementation per OS (spill_file_posix.cpp,
// spill_file_win32.cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace tessaly::platform {

class SpillFile {
 public:
  virtual ~SpillFile() = default;
  // Writes `bytes` after what the file holds. False when they could not all
  // be written (the disk is full, say): the file then holds what it held
  // before as its first size() bytes, and what came after is to be ignored.
  virtual bool append(std::string_view bytes) noexcept = 0;
  // How many bytes append has written.
  virtual std::uint64_t size() const noexcept = 0;
  // Reads up to `into.size()` bytes from `offset` (below size()); how many
  // were read, at least one. Throws std::system_error when the file cannot
  // be read.
  virtual std::size_t read_at(std::uint64_t offset, std::span<char> into) const = 0;
  // The file's descriptor where the OS has them (POSIX), for copies made in
  // the kernel; -1 otherwise.
  virtual int descriptor() const noexcept { return -1; }
};

// A new, empty temporary file in the system's temporary folder (POSIX:
// $TMPDIR, else /tmp; Windows: the user's temporary folder), which goes away
// with its handle; null when none can be made.
std::unique_ptr<SpillFile> make_spill_file();

}  // namespace tessaly::platform
