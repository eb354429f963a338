#pragma once
// The WebView2 backend's slot in the bridge script (bridge_script's
// `transport`), kept with the shared code so that its script is tested on
// every platform. It is plain text: no Windows header is needed to build it.
//
// Calls go out with chrome.webview.postMessage(text); the host's answers and
// events come back as web messages holding JSON values, which the transport
// writes out as text for the bridge from their own members (never through
// the page's JSON.stringify or a toJSON of its prototypes). It takes only
// the runtime's own, trusted message events: one a page script makes up
// and dispatches on chrome.webview is no host's.
//
// WebView2 hands files dragged in from another program to the page, as a
// browser does. The transport watches such drags on the window, before the
// page's own listeners, and posts drag messages (drag_events.hpp) carrying
// `secret`: enter, over (only when the position changed), leave, and for a
// drop chrome.webview.postMessageWithAdditionalObjects with the dropped
// files, from which the host reads their paths. Positions are the event's
// client coordinates times devicePixelRatio, rounded: physical pixels from
// the web view's top-left corner, the page's zoom included. Drags that carry
// no files, and drags that start in the page, are left alone; file drags are
// cancelled on dragover and drop (preventDefault), so that the web view never
// opens the file in place of the page, and are otherwise passed on as they
// are, so that the page's own listeners see them too. A runtime without
// postMessageWithAdditionalObjects gets no drag messages.
//
// It runs in the page's world, inside the bridge script, and uses only what
// it and the bridge took when they ran, before any script of the page: no
// replaced built-in or changed prototype sees the secret, a call or an
// answer. What the drag and click code read of an event goes through the
// event's current properties (docs/page-api.md says what that leaves a page
// script).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/checked_text.hpp"
#include "platform/utf16.hpp"

namespace tessaly::shell {

std::string webview2_transport_script(std::string_view secret);

// A text answer (TextAnswer: valid UTF-8) goes to the page as a web message
// string of its own (PostWebMessageAsString), converted to UTF-16 once and
// never JSON-escaped: a fixed header, then the text as it is. The header is
// U+0001, then 'v' for a call that succeeded with the text or 'e' for one
// that failed with it, then the call number as 16 hexadecimal digits; the
// bridge script reads it and settles that call. (No answer text or event
// starts with U+0001: they are JSON objects.)
inline constexpr std::size_t kTextAnswerHeaderSize = 18;

// Whether `text` holds U+0000, which a string handed to the runtime as a
// NUL-terminated one cannot carry. Throws what CheckedText::for_each_block
// throws.
bool holds_nul(const text::CheckedText& text);

// The message for `text`. A part of it in a file is read twice, in blocks
// (once to size the message); throws what CheckedText::for_each_block throws.
template <class Unit>
std::basic_string<Unit> text_answer_message(std::uint64_t call_id, bool ok, const text::CheckedText& text) {
  std::size_t size = kTextAnswerHeaderSize;
  text.for_each_block([&](std::string_view block) { size += text::utf16_length(block); });
  std::basic_string<Unit> message;
  // What the second reading throws is thrown once the string is whole
  // again, not from inside resize_and_overwrite.
  std::exception_ptr failure;
  message.resize_and_overwrite(size, [&](Unit* out, std::size_t) -> std::size_t {
    constexpr std::string_view kHex = "0123456789abcdef";
    out[0] = Unit{1};
    out[1] = static_cast<Unit>(ok ? 'v' : 'e');
    for (std::size_t digit = 0; digit < 16; ++digit) {
      out[2 + digit] = static_cast<Unit>(kHex[(call_id >> (4 * (15 - digit))) & 0xF]);
    }
    Unit* at = out + kTextAnswerHeaderSize;
    try {
      text.for_each_block([&](std::string_view block) { at = text::write_utf16(block, at); });
    } catch (...) {
      failure = std::current_exception();
      return 0;
    }
    return size;
  });
  if (failure) std::rethrow_exception(failure);
  return message;
}

}  // namespace tessaly::shell
