#pragma once
// What a page may ask about its window, its web view and the screens, written
// once for every backend. The backend answers through NativeWindow
// (window_services.hpp) in plain values; this file turns them into the
// answers' JSON. Numbers are physical pixels, positions {x, y}, sizes
// {width, height}.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/page_calls.hpp"

namespace tessaly::shell {

class NativeWindow;

struct Position {
  int x = 0;
  int y = 0;
  bool operator==(const Position&) const = default;
};

struct Extent {
  int width = 0;
  int height = 0;
  bool operator==(const Extent&) const = default;
};

struct Bounds {
  Position position;
  Extent size;
  bool operator==(const Bounds&) const = default;
  // Whether `point` lies inside: the left and top edges count, the right and
  // bottom ones do not.
  bool contains(Position point) const noexcept;
};

struct MonitorInfo {
  std::string name;  // as the platform names the output; may be empty
  Bounds bounds;     // in the desktop's coordinates
  Bounds work_area;  // less panels and task bars
  double scale_factor = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

// The window's state as the window system reports it at the moment of the call.
struct WindowState {
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = false;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = false;
  bool visible = false;
  bool enabled = false;
  bool always_on_top = false;
};

Json position_json(Position position);
Json extent_json(Extent size);
// {"name", "position", "size", "workArea": {"position", "size"}, "scaleFactor"};
// no monitor gives null.
Json monitor_json(const std::optional<MonitorInfo>& monitor);

// The first monitor whose bounds hold `point`; none when it is off every screen.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, Position point);

// Adds the window queries ("window.title", "window.is_maximized",
// "window.current_monitor", ..., "window.get_all_windows") and the web view
// operations ("webview.get_all_webviews", "webview.webview_position",
// "webview.webview_size", "webview.internal_toggle_devtools") for `window`;
// `all_labels` lists the labels of the application's
// open windows. `window` must outlive the table.
void add_window_queries(ServiceTable& services, NativeWindow& window,
                        std::function<std::vector<std::string>()> all_labels);

}  // namespace tessaly::shell
