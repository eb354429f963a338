#pragma once
// How a call from a page becomes an answer, shared by every backend: reading
// the message the bridge script sends, deciding whether the calling page may
// call at all, routing a shell operation through the access policy or a
// command to the command handler, and the answer the page gets back.
// Nothing here touches a window or a web view.

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "application_context.hpp"
#include "command_bridge.hpp"
#include "window_shell.hpp"

namespace tessaly::shell {

// "scheme://host:port" of an absolute http or https URL, scheme and host in
// lower case and the port always written out (80 and 443 by default), in the
// form Url::origin() gives. nullopt for any other URL: such a page is never
// the UI source.
std::optional<std::string> http_origin(std::string_view url);

// One call as the bridge script hands it over.
struct PageMessage {
  std::string secret;  // the launch's secret, as the script was given it
  std::string origin;  // location.origin of the calling page, as the script saw it
  CommandCall call;
};

// Parses the bridge script's message:
//   {"secret": S, "origin": O, "name": N, "json": "<JSON text of the arguments>"}
//   {"secret": S, "origin": O, "name": N, "bytes": [0..255, ...]}
// The error says what is wrong with it.
std::expected<PageMessage, std::string> parse_page_message(std::string_view text);

// The answer the page receives for one call: {"ok":true,"value":V} or
// {"ok":false,"error":"text"}, compact. Never fails: text that is not valid
// UTF-8 has each bad sequence replaced.
std::string encode_answer(const CommandResult& result);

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
// The operations the shell provides, by their full names ("window.minimize").
using ServiceTable = std::map<std::string, ServiceOperation, std::less<>>;

struct PageCallRouter {
  const AccessPolicy* policy = nullptr;
  std::string ui_origin;  // Url::origin() of the UI source
  CommandHandler commands;
  const ServiceTable* services = nullptr;
};

// True when the call comes from the top-level page of the UI source in a
// window the access policy names: both the page URL and the script's own
// view of its origin must equal the UI source origin, scheme, host and port.
bool is_trusted_source(const PageCallRouter& router, const CallSource& source);

// Answers one call exactly once through `reply`:
//  - a call from anywhere but a trusted source: "Command {name} not allowed by ACL";
//  - a shell operation: the access check (grant table, window, page, and for
//    opener.open_url its URL scope), then the operation, or "Command {name}
//    not found" when the shell does not provide it;
//  - any other name: the command handler, or "Command {name} not found".
// Runs the operation or command to its end on the calling thread.
void route_page_call(const PageCallRouter& router, const CallSource& source,
                     const CommandCall& call, const Reply& reply);

}  // namespace tessaly::shell
