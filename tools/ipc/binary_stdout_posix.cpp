#if defined(_WIN32)
#error "binary_stdout_posix.cpp is for POSIX systems only"
#endif

#include "binary_stdout.hpp"

namespace tessaly::ipc {

// POSIX streams have no text mode.
void use_binary_stdout() {}

}  // namespace tessaly::ipc
