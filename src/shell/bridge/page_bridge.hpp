#pragma once
// The host's end of the bridge script, shared by every backend: the launch's
// secret, the messages the script posts and the answers it gets back. A
// backend only carries texts: it delivers each message with the facts its web
// view knows about the sender and sends the answer text back the way its
// transport allows (a reply value, or a message of its own); the script
// matches answers to calls by their call number, so either way works.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/page_calls.hpp"

namespace tessaly::shell {

// 32 random bytes as hexadecimal, new for every launch.
std::string make_launch_secret();

// One call as the bridge script posts it:
//   {"secret": S, "origin": O, "call": N, "name": NAME, "json": "<JSON text of the arguments>"}
//   {"secret": S, "origin": O, "call": N, "name": NAME, "bytes": [0..255, ...]}
struct PageMessage {
  std::uint64_t call_id = 0;  // the script's number for the call, echoed in the answer
  std::string secret;         // the launch's secret, as the script was given it
  std::string origin;         // location.origin of the calling page, as the script saw it
  CommandCall call;
};

struct MalformedMessage {
  std::optional<std::uint64_t> call_id;  // when even that could not be read: none
  std::string reason;
  std::string secret;  // as the message carries it; empty when it carries none
};

std::expected<PageMessage, MalformedMessage> parse_page_message(std::string_view text);

// The answer text for one call: {"call":N,"ok":true,"value":V} or
// {"call":N,"ok":false,"error":"text"}, compact; "call" is null when the
// message's number could not be read. Never fails: text that is not valid
// UTF-8 has each bad sequence replaced.
std::string encode_answer(std::optional<std::uint64_t> call_id, const CommandAnswer& result);

// What the backend's web view knows about a message, not what it claims.
struct MessageFacts {
  std::string_view window_label;
  // The URL of the top-level page the window shows now.
  std::string_view page_url;
  // Whether it came from the top-level frame's bridge script; the transport
  // knows this by how it is set up (WebKit: a handler only the bridge's
  // script world sees, and the bridge only in the top frame).
  bool from_top_frame = false;
};

// Sends one answer text back to the bridge script of the window the message
// came from.
using AnswerSender = std::function<void(std::string answer)>;

// A call's answer as a text of its own, not inside an answer text: what it
// succeeded with (ok), or a failure's captured text (an engine's standard
// error behind its prefix). Known to be valid UTF-8, in the parts it was
// captured in.
struct TextAnswer {
  text::CheckedText text;
  bool ok = true;
  std::uint64_t call_id = 0;  // the script's number for the call
};

// Sends a TextAnswer as it is, for transports that can tell it from an
// answer text: a large report or error then needs no joining or escaping on
// the way and no parsing in the page.
using TextAnswerSender = std::function<void(TextAnswer answer)>;

class PageBridge {
 public:
  // A new secret for this launch; `commands` gets the calls that are not
  // shell operations.
  PageBridge(const AccessPolicy& policy, const Url& ui_source, CommandHandler commands);

  // Put into the bridge script; the only way a message proves it came from it.
  const std::string& secret() const noexcept { return secret_; }

  // The one origin whose top-level page gets answers.
  const std::string& ui_origin() const noexcept { return ui_origin_; }

  // Reads one message, works out its source from `facts` and the message,
  // and routes the call with the window's `services` (route_page_call). The
  // answer goes to `send` exactly once, on the UI thread: before this
  // returns, or later for a command that runs on the worker (the senders
  // are copied and kept until then). A malformed message is answered with
  // its reason. Nothing escapes. With `send_text`, a success that is a text
  // (valid UTF-8) and a failure with a captured text go there instead of to
  // `send`.
  //
  // The answer to a message without this launch's secret names no call
  // ("call" is null): where the page's own scripts can post to the host's
  // channel too (WebView2), the number they chose would otherwise settle
  // the bridge script's call of that number with the refusal.
  void deliver(std::string_view text, const MessageFacts& facts, const ServiceTable& services,
               const AnswerSender& send, const TextAnswerSender& send_text = {}) const noexcept;

  // Whether a message that is no call (a drag message, drag_events.hpp)
  // carrying `secret` and `origin` comes from this launch's bridge script in
  // the top-level page of the UI source, by the rule calls are held to
  // (is_trusted_source, over the access policy).
  bool trusts(const MessageFacts& facts, std::string_view secret, std::string_view origin) const;

 private:
  const AccessPolicy* policy_;
  std::string ui_origin_;
  std::string secret_;
  CommandHandler commands_;
};

}  // namespace tessaly::shell
