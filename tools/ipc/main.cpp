// tessaly-ipc: the command bridge on standard input and output, for
// development, tests and benchmarks. One JSON call per line in, one answer
// per line out; exits 0 at the end of input.
#include <iostream>

#include "binary_stdout.hpp"
#include "ipc_console.hpp"
#include "platform/process.hpp"

int main() {
  tessaly::ipc::use_binary_stdout();
  // A report's answer is hundreds of megabytes: into a pipe of 64 KiB, each
  // write would wait for the reader.
  tessaly::platform::enlarge_standard_output_pipe();
  std::ios::sync_with_stdio(false);
  tessaly::ipc::run_console(std::cin, std::cout);
  return 0;
}
