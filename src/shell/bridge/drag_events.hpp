#pragma once
// Files and folders dragged onto a window from another program, written once
// for every backend: the window events the page gets for them, and the drag
// messages of web views that hand such drags to the page first.
//
// The events (docs/page-api.md): "tessaly://drag-enter" and
// "tessaly://drag-over" with {"position": {x, y}}, "tessaly://drag-drop" with
// {"paths": [...], "position": {x, y}}, "tessaly://drag-leave" with null.
// Positions are physical pixels from the top-left corner of the window's
// client area.
//
// A drag message is what the bridge script's transport posts when the web
// view gives file drags to the page (WebView2): one text,
//   {"drag": "enter"|"over"|"drop"|"leave", "secret": S, "origin": O, "x": X, "y": Y}
// with the position in physical pixels from the web view's top-left corner
// (no x and y for a leave). "drag" comes first, so that a backend tells a
// drag message from a call by its head. A drop's paths do not travel in the
// text: the web view hands over the dropped files themselves beside it.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "shell/services/window_queries.hpp"

namespace tessaly::shell {

enum class DragPhase { enter, over, drop, leave };

struct DragEvent {
  DragPhase phase = DragPhase::over;
  Position position;               // not sent for a leave
  std::vector<std::string> paths;  // a drop's absolute paths, in the source's order

  // The window event's name and payload.
  std::string_view name() const noexcept;
  Json payload() const;
};

struct DragMessage {
  DragPhase phase = DragPhase::over;
  std::string secret;
  std::string origin;
  Position position;  // in the web view; zero for a leave
};

// Whether `text` is a drag message rather than a call: its head only.
bool is_drag_message(std::string_view text) noexcept;

// Reads a drag message; the reason when it is none. Coordinates must be
// whole numbers within +-2^30.
std::expected<DragMessage, std::string> parse_drag_message(std::string_view text);

}  // namespace tessaly::shell
