#pragma once
// The shell's own operations as pages call them, written once for every
// backend: their names (aliases included), how their arguments are read, and
// the link opener's wrappers. A backend supplies only what its native window
// and its desktop can do, through the two interfaces below.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/page_calls.hpp"
#include "shell/services/window_queries.hpp"

namespace tessaly::shell {

// One native window, as the window operations need it. Called on the UI
// thread, for the window the call came from.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  // Control.
  // Starts moving the window with the mouse; fails with the reason when no
  // press on the window is held down to drag with.
  virtual std::expected<void, std::string> start_dragging() = 0;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  // Closes the window once the current call has been answered (closing tears
  // down the web view the answer goes to), ahead of other pending work: the
  // page's later calls are already refused and must not hold the window.
  virtual void close() = 0;
  // Raises the window and gives it the keyboard focus.
  virtual void set_focus() = 0;

  // Queries. Each asks the window system at the moment of the call (the
  // backend says how in its own file); positions and sizes are physical
  // pixels in the desktop's coordinates.
  virtual bool is_maximized() const = 0;
  virtual std::string title() const = 0;
  virtual WindowState state() const = 0;
  virtual double scale_factor() const = 0;
  virtual Bounds inner_bounds() const = 0;  // the client area
  virtual Bounds outer_bounds() const = 0;  // with whatever frame the desktop adds
  virtual Theme theme() const = 0;          // Theme::light or Theme::dark
  virtual std::vector<MonitorInfo> monitors() const = 0;
  virtual std::optional<MonitorInfo> current_monitor() const = 0;
  virtual std::optional<MonitorInfo> primary_monitor() const = 0;
  virtual Position cursor_position() const = 0;

  // The web view: its place relative to the client area, and its developer tools.
  virtual Bounds web_view_area() const = 0;
  virtual void toggle_devtools() = 0;
};

// The desktop's side of the link opener. The access check (and for URLs the
// scope) has been made before these are called: they open what they get.
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;

  // Opens `url` with the desktop's default handler for its scheme (browser,
  // mail program, ...), outside the application, without a shell in
  // between. Returns once the handler has been started.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;

  // Shows the file or folder at `path` (absolute) in the file manager; the
  // error says why not, e.g. when the path does not exist.
  virtual std::expected<void, std::string> reveal_item_in_dir(const std::string& path) = 0;
};

// The operations a window offers its pages, by their full names: the window
// controls ("window.minimize", ...; "window.internal_toggle_maximize" does
// what "window.toggle_maximize" does) and, when there is an opener,
// "opener.open_url" {url} and "opener.reveal_item_in_dir" {path}. Each
// answers null on success. "window.close" marks the table as closing before
// it asks the window to close, so that routing refuses every later call; a
// URL or path holding a NUL, and a URL that check_url_to_open refuses
// (url_to_open.hpp), are refused before the opener sees them. `window`
// and `opener` must outlive the table.
ServiceTable window_services(NativeWindow& window, LinkOpener* opener);

// Adds the operations that need no window, only the application context:
// the app and path services (app_service.hpp, path_service.hpp).
void add_context_services(ServiceTable& services, const ApplicationContext& context);

}  // namespace tessaly::shell
