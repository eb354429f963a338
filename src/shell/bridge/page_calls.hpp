#pragma once
// Who may call, and where a call goes, shared by every backend: deciding
// whether the calling page may call at all, routing a shell operation through
// the access policy or a command to the command handler, and making sure the
// call is answered exactly once. Nothing here touches a window or a web view.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/context/application_context.hpp"
#include "core/command_bridge.hpp"
#include "shell/window_shell.hpp"

namespace tessaly::shell {

// What the shell knows about where a call came from, each fact as the shell
// saw it rather than as the page claims it.
struct CallSource {
  std::string_view window_label;
  // The URL of the top-level page the window shows now.
  std::string_view page_url;
  // Whether the call came from the shell's own bridge script in the
  // top-level frame carrying this launch's secret.
  bool from_bridge_script = false;
  // The origin the bridge script reported for its page.
  std::string_view script_origin;
};

// An operation of one of the shell's services, bound to the calling window.
using ServiceOperation = std::function<CommandResult(const CommandCall&)>;
// The operations the shell provides for one window, by their full names
// ("window.minimize"), and whether that window is closing. Once its close has
// been asked for, no later call from the window's pages is run: each is
// answered with close_refusal(), so that the page learns of it while it still
// can and no call is left unsettled. Copies of a table share that state.
class ServiceTable : public std::map<std::string, ServiceOperation, std::less<>> {
 public:
  using map::map;

  bool closing() const noexcept { return *closing_; }
  // For the close operation, which must mark the table it was put in.
  std::shared_ptr<bool> closing_state() const noexcept { return closing_; }

 private:
  std::shared_ptr<bool> closing_ = std::make_shared<bool>(false);
};

// The answer to a call that arrives from a window after its close.
std::string close_refusal(std::string_view name);

struct PageCallRouter {
  const AccessPolicy* policy = nullptr;
  std::string ui_origin;  // Url::origin() of the UI source
  CommandHandler commands;
  const ServiceTable* services = nullptr;
};

// Whether the calling page is the UI source's own (local content, as the
// access policy calls it): both the page URL and the script's own view of
// its origin must have the UI source's origin, scheme, host and port.
bool is_local_page(const PageCallRouter& router, const CallSource& source);

// Whether `source` may speak for a page at all, by the rule every call is
// held to before its name counts: the shell's bridge script, in a window and
// on a page the access policy grants anything (check_access). Messages that
// are no calls (drag messages) are held to it too.
bool is_trusted_source(const PageCallRouter& router, const CallSource& source);

// Answers one call exactly once through `reply`:
//  - a call from a window that is closing: close_refusal(name), nothing run;
//  - a call that is not from the shell's bridge script: "Command {name} not
//    allowed by ACL";
//  - then the access check (check_access: window, local page, and for a
//    shell operation the grant table and for opener.open_url its URL scope);
//  - a shell operation then runs, or answers "Command {name} not found"
//    when the shell does not provide it;
//  - any other name goes to the command handler, or "Command {name} not found".
// Shell operations run to their end on the calling thread; a command is
// answered when its handler answers, now or later on the UI thread. Nothing
// escapes: what an operation or handler throws becomes the answer, a second
// answer is dropped, and a call whose handler drops every copy of its reply
// unanswered gets an error answered for it.
void route_page_call(const PageCallRouter& router, const CallSource& source,
                     const CommandCall& call, const Reply& reply) noexcept;

}  // namespace tessaly::shell
