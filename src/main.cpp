// The process entry. run_application lives here too, as the one place that
// picks this platform's shell and the real context builder.
#include <cstdlib>
#include <iostream>

#include "run_application.hpp"

namespace tessaly {

void run_application() {
  const std::unique_ptr<shell::WindowShell> shell = shell::create_window_shell();
  const int status = start_application(*shell, &build_application_context, std::cerr);
  // The loop has ended with the last window; nothing of ours runs at exit.
  std::exit(status);
}

}  // namespace tessaly

int main() {
  tessaly::run_application();
}
