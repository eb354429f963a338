#pragma once
// The owners of POSIX handles.
#if defined(_WIN32)
#error "handles_posix.hpp is for POSIX systems only"
#endif

#include <unistd.h>

#include "platform/handle.hpp"

namespace tessaly::platform {

inline void close_fd(int fd) noexcept { ::close(fd); }

// A file descriptor (a pipe's end, a pidfd, a memfd) with one owner.
using ScopedFd = Handle<int, &close_fd, -1>;

}  // namespace tessaly::platform
