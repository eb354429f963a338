#pragma once
// A POSIX file descriptor with one owner.

#include <unistd.h>

#include "platform/scoped_handle.hpp"

namespace tessaly::platform {

struct FdTraits {
  static int invalid() noexcept { return -1; }
  static void release(int fd) noexcept { ::close(fd); }
};
using ScopedFd = ScopedHandle<int, FdTraits>;

}  // namespace tessaly::platform
