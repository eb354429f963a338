#pragma once
// The owners of POSIX handles.
#if defined(_WIN32)
#error "handles_posix.hpp is for POSIX systems only"
#endif

#include <dlfcn.h>
#include <unistd.h>

#include "platform/handle.hpp"

namespace tessaly::platform {

inline void close_fd(int fd) noexcept { ::close(fd); }

// A file descriptor (a pipe's end, a pidfd, a memfd) with one owner.
using ScopedFd = Handle<int, &close_fd, -1>;

inline void close_library(void* library) noexcept { ::dlclose(library); }

// A library loaded at run time (dlopen).
using LibraryHandle = Handle<void*, &close_library, nullptr>;

}  // namespace tessaly::platform
