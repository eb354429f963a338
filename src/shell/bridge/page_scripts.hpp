#pragma once
// The scripts the shell puts into the UI's pages, shared by every backend.
// Both go into the top-level frame of pages of the UI source only, at
// document start, before any script of the page runs.
//
// The page API script runs with the page's own scripts and defines
// window.tessaly (see docs/page-api.md). It cannot reach the host by itself:
// it waits for a private MessagePort from the bridge script, over which the
// bridge names the two events that then carry each call to it and each
// answer back, synchronously, with no task in between.
//
// The bridge script is the only script that sees the backend's transport to
// the host (on WebKit it runs in a script world of its own, which the page's
// scripts cannot enter). It hands the page API its port, forwards each call
// with this launch's secret, the page's origin and a call number, and passes
// each answer back to the call whose number it carries. With link-click
// interception on, it also turns clicks on outward links into
// opener.open_url calls.

#include <string>
#include <string_view>

namespace tessaly::shell {

std::string page_api_script();

// The backend's slot in the bridge script: a JavaScript function expression
// that is called once with `receive`, the function to call with each answer
// text the host sends, and `own`, the built-ins the bridge took before any
// script of the page ran (uncurry, accessor, quote, then, stopEvent,
// eventData), and returns `post`, the function that sends one message text
// to the host. `post` may return a text or a promise: a text, or a promise
// that resolves with one, is an answer (for transports where the host
// replies to the message itself), and { value: TEXT } means the call
// succeeded with that text (for transports that carry a text answer as it
// is); if the promise rejects or `post` throws, that call fails with the
// reason. A shell operation whose answer does not come in time fails with
// an error that says so (bridge.js holds the time). For example, for a web
// view that only posts messages both ways:
//   (receive) => { host.onmessage = (e) => receive(e.data); return (text) => host.postMessage(text); }
std::string bridge_script(std::string_view secret, bool intercept_link_clicks,
                          std::string_view transport);

}  // namespace tessaly::shell
