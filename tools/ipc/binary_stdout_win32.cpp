/*
 * Turns off the Windows C runtime's newline translation on stdout.
 */
#if !defined(_WIN32)
#error "binary_stdout_win32.cpp is for Windows only"
#endif

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "binary_stdout.hpp"

namespace tessaly::ipc {

// Text mode would write '\n' as CR LF.
void use_binary_stdout() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace tessaly::ipc
