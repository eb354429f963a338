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

#include <string>
#include <string_view>

namespace tessaly::shell {

std::string webview2_transport_script(std::string_view secret);

}  // namespace tessaly::shell
