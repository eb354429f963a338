#pragma once
// The window shell as start-up sees it: a host that takes the link opener and
// the one command handler, is built from the application context and then
// runs the event loop. One backend per OS implements it (gtk/ on Linux);
// start-up itself is written against this interface only.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/context/application_context.hpp"
#include "core/command_bridge.hpp"
#include "platform/capture_buffer.hpp"

namespace tessaly::shell {

struct LinkOpenerSettings {
  // Turn clicks on outward links in the UI's pages into openings with the
  // desktop's default handler.
  bool intercept_link_clicks = true;
};

// Handles a page call that is not addressed to one of the shell's services:
// true when it took the call, false when the name is unknown and the shell
// must answer "Command {name} not found". A call taken is answered exactly
// once through the reply, on the UI thread: at once, or later (a command
// run by a worker). The reply may be kept and copied until then; once its
// last copy goes unanswered, the call is answered with an error for it.
using CommandHandler = std::function<bool(const CommandCall&, const Reply&)>;

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Adds the link opener service; until then pages have no link opener.
  virtual void register_link_opener(const LinkOpenerSettings& settings) = 0;

  // The one handler for the program's own commands, set before build(); a
  // later call before build() replaces it.
  virtual void set_command_handler(CommandHandler handler) = 0;

  // Takes the context and sets up everything the event loop needs (the
  // display connection included). On failure, the shell's description of
  // why it cannot start; nothing has been shown then.
  virtual std::expected<void, std::string> build(ApplicationContext context) = 0;

  // Runs the event loop on the calling thread, which must be the one that
  // called build(). Creates the windows the context lists once the loop runs
  // and returns the process's exit status: 0 when the last window has closed,
  // 101 when a window could not be created (the shell has then written its
  // own message to standard error).
  virtual int run() = 0;

  // Any thread, at any time: has `task` run on the UI thread by the event
  // loop, after every task posted before it. A task still waiting when run()
  // returns is never run. Tasks must not throw.
  virtual void post_to_ui_thread(std::function<void()> task) = 0;

  // UI thread, while run() runs: sends an event to the listeners of every
  // page for `name` (and of the host), as event.emit does.
  virtual void emit_event(std::string_view name, const Json& payload) = 0;

  // Where the reports that answer this shell's pages are kept while they
  // are captured: storage the shell can hand its web view as it lies (GTK:
  // a memory file for the web process). None by default: pieces of pages.
  virtual platform::CaptureStoreMaker report_store() const { return {}; }
};

// What each backend (gtk/, win32/, ...) defines, for the entry point of the
// app it is linked into; nothing in the core calls these.

// A host with the shell's defaults, for this platform. Touches no display.
std::unique_ptr<WindowShell> create_window_shell();

// The app's default window icon from its embedded images, at the large-icon
// size; nullopt when loading fails. Safe to call off the main thread and
// before build(): it touches no display. Passed to build_application_context.
std::optional<WindowIcon> load_default_window_icon();

}  // namespace tessaly::shell
