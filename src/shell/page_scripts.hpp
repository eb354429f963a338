#pragma once
// The scripts the shell puts into the UI's pages, shared by every backend.
// Both go into the top-level frame of pages of the UI source only, at
// document start, before any script of the page runs.
//
// The page API script runs with the page's own scripts and defines
// window.tessaly (see docs/page-api.md). It cannot reach the host by itself:
// it waits for a private MessagePort from the bridge script.
//
// The bridge script runs in a script world of its own, which the page's
// scripts cannot enter, and is the only script that sees the shell's message
// handler. It hands the page API its port, forwards each call with this
// launch's secret and the page's origin, and passes the answers back. With
// link-click interception on, it also turns clicks on outward links into
// opener.open_url calls.

#include <string>
#include <string_view>

namespace tessaly::shell {

// The name of the message handler the bridge script posts to.
inline constexpr std::string_view kBridgeHandlerName = "tessaly";
// The name of the bridge script's world.
inline constexpr std::string_view kBridgeWorldName = "tessaly-bridge";

// 32 random bytes as hexadecimal, new for every launch.
std::string make_launch_secret();

std::string page_api_script();

std::string bridge_script(std::string_view secret, bool intercept_link_clicks);

}  // namespace tessaly::shell
