// tessaly-desktop with a context builder that fails the way a badly edited
// constant would: for the test of that start-up failure only.
#include <iostream>
#include <stdexcept>

#include "app/run_application.hpp"

namespace {

tessaly::ApplicationContext failing_builder() {
  auto url = tessaly::parse_http_url("http://localhost:99999/");
  if (!url) throw std::runtime_error(url.error());
  return tessaly::build_application_context(&tessaly::shell::load_default_window_icon);
}

}  // namespace

int main() {
  const auto shell = tessaly::shell::create_window_shell();
  return tessaly::start_application(*shell, &failing_builder, std::cerr);
}
