#pragma once
// Text handed from one process to another as a memory file that neither
// side can change once it is written (page_extension_gtk.hpp).

#include <glib.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "shell/gtk/gobject_ptr.hpp"
#include "platform/handles_posix.hpp"

namespace tessaly::shell::gtk {

// A new memory file holding `parts` one after another, sealed against
// writing, growing and shrinking; invalid when the system refuses one. The
// parts go in with writev, as they are: a text held in parts is never
// joined on its way into the file.
platform::ScopedFd write_sealed_text(std::span<const std::string_view> parts);
inline platform::ScopedFd write_sealed_text(std::string_view text) {
  return write_sealed_text(std::span<const std::string_view>(&text, 1));
}

// Seals `fd` as write_sealed_text's files are: against writing, growing,
// shrinking and further seals. False when the system refuses (a writable
// mapping of it still exists, say).
bool seal_text_file(int fd);

// Seals `fd`, whose writer still has it mapped for writing, against growing,
// shrinking, further seals and every write but through the writer's mapping
// (F_SEAL_FUTURE_WRITE: no write(), and no new writable mapping, from any
// process). False when the system refuses.
bool seal_captured_text_file(int fd);

// The size of such a file; nothing unless `fd` is a regular file sealed
// against shrinking (nothing can then cut it under a mapping or a read).
std::optional<std::size_t> sealed_text_size(int fd);

// The bytes of such a file, mapped read-only; null unless it is one (see
// sealed_text_size) that can be mapped.
BytesPtr map_sealed_text(int fd);

// Reads the first `into.size()` bytes of such a file into `into` with pread:
// the kernel copies them from the file's pages, and no mapping of the file
// is made (none to fault in page by page, none to take down after). False
// unless it gave all of them.
bool read_sealed_text(int fd, std::span<char> into);

}  // namespace tessaly::shell::gtk
