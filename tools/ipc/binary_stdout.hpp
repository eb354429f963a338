#pragma once

namespace tessaly::ipc {

// Puts standard output into binary mode where the C runtime has a text mode,
// so each answer ends with a bare line feed on every platform.
void use_binary_stdout();

}  // namespace tessaly::ipc
