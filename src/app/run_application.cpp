#include "app/run_application.hpp"

#include <exception>
#include <memory>
#include <ostream>
#include <optional>
#include <utility>

#include "core/command_queue.hpp"
#include "platform/thread.hpp"

namespace tessaly {

int start_application(shell::WindowShell& shell, ContextBuilder builder, std::ostream& errors) {
  shell.register_link_opener(shell::LinkOpenerSettings{.intercept_link_clicks = true});
  // Commands that run a child run on the queue's worker; their answers and
  // progress come back through the shell's loop.
  // Shared with the handler, which the shell may keep beyond this call;
  // after shutdown() it still answers, and runs no child.
  const auto commands = std::make_shared<CommandQueue>(CommandHost{
      .post = [&shell](std::function<void()> task) { shell.post_to_ui_thread(std::move(task)); },
      .emit = [&shell](std::string_view name, const Json& payload) { shell.emit_event(name, payload); },
      .report_store = shell.report_store(),
  });
  shell.set_command_handler(
      [commands](const CommandCall& call, const Reply& reply) { return commands->dispatch(call, reply); });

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
  const int status = shell.run();
  // The window is gone: a scan or a dialog still running is ended, a clean
  // is let finish, and nothing more is started.
  commands->shutdown();
  return status;
}

}  // namespace tessaly
