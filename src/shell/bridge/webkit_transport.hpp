#pragma once
// The WebKitGTK backend's slot in the bridge script (bridge_script's
// `transport`), kept with the shared code so that its script is tested on
// every platform. It is plain text: no GTK or WebKit header is needed to
// build it.
//
// The bridge runs in a script world of its own, where the script message
// handler named `handler` is the only way to the host. A call goes out with
// window.webkit.messageHandlers[handler].postMessage(text), and WebKit
// answers it through the reply: the promise postMessage returns resolves
// with the answer text, or, for a call that succeeded with a text, with an
// array holding that text alone, or with the number (token) of a large text
// that the web process extension has handed over already, by calling
// globalThis[host_text_entry](token, bytes) with its UTF-8 bytes, which the
// transport decodes keeping a leading byte order mark. A call that failed
// with a captured text (an engine's standard error, of any size) is
// answered [text, false] or [token, false]. Each handed-over text is taken
// once; a token whose text never came fails that call.
//
// The host's own messages (events) come by running
// globalThis[host_entry](text) in the bridge's world, where no page script
// can call it. Both entries are defined once and cannot be replaced.

#include <string>
#include <string_view>

namespace tessaly::shell {

std::string webkit_transport_script(std::string_view handler, std::string_view host_entry,
                                    std::string_view host_text_entry);

}  // namespace tessaly::shell
