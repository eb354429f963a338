// The process entry. run_application lives here too, as the one place that
// picks this platform's shell, its icon loader, the real context builder and
// the table of carried files the app is linked with (empty in a development build).
#include <cstdlib>
#include <iostream>

#include "app/run_application.hpp"

namespace tessaly {

void run_application() {
  const std::unique_ptr<shell::WindowShell> shell = shell::create_window_shell();
  // The icon comes from this platform's backend; the core only calls the loader.
  const ContextBuilder builder = [] {
    return build_application_context(&shell::load_default_window_icon, carried_ui_files());
  };
  const int status = start_application(*shell, builder, std::cerr);
  // The loop has ended with the last window; nothing of ours runs at exit.
  std::exit(status);
}

}  // namespace tessaly

int main() {
  tessaly::run_application();
}
