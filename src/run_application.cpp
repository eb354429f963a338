#include "run_application.hpp"

#include <exception>
#include <ostream>
#include <optional>
#include <utility>

#include "platform/thread.hpp"

namespace tessaly {

int start_application(shell::WindowShell& shell, ContextBuilder builder, std::ostream& errors) {
  shell.register_link_opener(shell::LinkOpenerSettings{.intercept_link_clicks = true});
  shell.set_command_handler(&dispatch_command);

  std::optional<ApplicationContext> context;
  std::string builder_failure;
  const auto started = platform::run_on_thread(kContextBuilderStackBytes, [&]() noexcept {
    try {
      context.emplace(builder());
    } catch (const std::exception& e) {
      builder_failure = e.what();
    } catch (...) {
      builder_failure = "the application context builder failed with an unknown error";
    }
  });
  if (!started) {
    errors << "unable to create thread with 8MiB stack: " << started.error() << '\n' << std::flush;
    return kStartupFailureStatus;
  }
  if (!context) {
    errors << builder_failure << '\n'
           << "failed to create the application context" << '\n'
           << std::flush;
    return kStartupFailureStatus;
  }

  if (auto built = shell.build(std::move(*context)); !built) {
    errors << "error while running Tessaly desktop application: " << built.error() << '\n'
           << std::flush;
    return kStartupFailureStatus;
  }
  return shell.run();
}

}  // namespace tessaly
