/*
 * Answers the pages' questions about their window, its web view and the monitors by asking the
 * native window and turning the result into JSON. Most operations are a small query wrapped by one
 * helper, which runs it afresh on every call, so nothing is cached between calls. The handlers
 * keep a plain pointer to the window, which therefore has to outlive them. Looking up a monitor by
 * point also reads arguments, and toggling the developer tools acts on the window, so those two
 * have handlers of their own.
 */
#include "shell/services/window_queries.hpp"

#include <utility>

#include "shell/services/service_arguments.hpp"
#include "shell/services/window_services.hpp"

namespace tessaly::shell {
namespace {

// Wraps a query without arguments as an operation. Whatever the call carries is ignored, and the
// query's result must be convertible to Json.
template <typename Query>
ServiceOperation answer(Query query) {
  return [query](const CommandCall&) -> CommandResult { return Json(query()); };
}

Json bounds_json(const Bounds& bounds) {
  return Json{{"position", position_json(bounds.position)}, {"size", extent_json(bounds.size)}};
}

// The number under `key` as an int, or the bridge's argument error.
std::expected<int, std::string> read_coordinate(const CommandCall& call, std::string_view key) {
  // Null when the payload is not JSON. That case, a payload that is no object and an absent key
  // all end in the same "missing required key" error.
  const Json* args = std::get_if<Json>(&call.payload);
  const auto fail = [&](std::string reason) {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + call.name +
                           "`: " + std::move(reason));
  };
  if (args == nullptr || !args->is_object() || !args->contains(key)) {
    return fail("command " + call.name + " missing required key " + std::string(key));
  }
  const Json& value = (*args)[std::string(key)];
  if (!value.is_number()) return fail("invalid type: " + describe_argument_value(value) + ", expected a number");
  const double number = value.get<double>();
  // Written as a negated range so that NaN, which fails every comparison, is refused too. The
  // check has to come before the cast, because converting a double outside the range of int is
  // undefined.
  if (!(number >= -2147483648.0 && number <= 2147483647.0)) {
    return fail("the number is out of range");
  }
  // The fraction is cut toward zero: 10.9 becomes 10 and -0.5 becomes 0.
  return static_cast<int>(number);
}

}  // namespace

// The left and top edges belong to the area, the right and bottom ones do not, so a point on the
// border of two adjoining monitors is in just one. With x 1920 and width 1920, 3839 is inside and
// 3840 is not. A zero width or height contains no point.
bool Bounds::contains(Position point) const noexcept {
  // Added in long long, since an int sum could overflow for an area near the end of the range.
  const long long right = static_cast<long long>(position.x) + size.width;
  const long long bottom = static_cast<long long>(position.y) + size.height;
  return point.x >= position.x && point.y >= position.y && point.x < right && point.y < bottom;
}

Json position_json(Position position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json extent_json(Extent size) { return Json{{"width", size.width}, {"height", size.height}}; }

// The monitor's own bounds are spread over "position" and "size" at the top level, while the work
// area is nested as one object with the same two keys.
Json monitor_json(const std::optional<MonitorInfo>& monitor) {
  if (!monitor) return Json(nullptr);
  return Json{{"name", monitor->name},
              {"position", position_json(monitor->bounds.position)},
              {"size", extent_json(monitor->bounds.size)},
              {"workArea", bounds_json(monitor->work_area)},
              {"scaleFactor", monitor->scale_factor}};
}

// Where monitors overlap, the first in the list wins; a point in a gap between them gives nullopt,
// which the page sees as null.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, Position point) {
  for (const MonitorInfo& monitor : monitors) {
    if (monitor.bounds.contains(point)) return monitor;
  }
  return std::nullopt;
}

void add_window_queries(ServiceTable& services, NativeWindow& window,
                        std::function<std::vector<std::string>()> all_labels) {
  NativeWindow* const w = &window;
  // Takes a pointer to a member, so one lambda serves every flag: the state is fetched on each
  // call and the chosen field is read from it.
  const auto flag = [w](bool WindowState::*member) {
    return answer([w, member] { return w->state().*member; });
  };
  const std::pair<const char*, bool WindowState::*> flags[] = {
      {"window.is_fullscreen", &WindowState::fullscreen},
      {"window.is_minimized", &WindowState::minimized},
      {"window.is_focused", &WindowState::focused},
      {"window.is_decorated", &WindowState::decorated},
      {"window.is_resizable", &WindowState::resizable},
      {"window.is_maximizable", &WindowState::maximizable},
      {"window.is_minimizable", &WindowState::minimizable},
      {"window.is_closable", &WindowState::closable},
      {"window.is_visible", &WindowState::visible},
      {"window.is_enabled", &WindowState::enabled},
      {"window.is_always_on_top", &WindowState::always_on_top},
  };
  // The array is local, but each handler holds its own copy of the member pointer, so nothing
  // refers to the array afterwards.
  for (const auto& [name, member] : flags) services.insert_or_assign(name, flag(member));
  // From the same source as toggle_maximize decides by.
  services.insert_or_assign("window.is_maximized", answer([w] { return w->is_maximized(); }));

  services.insert_or_assign("window.get_all_windows", answer([all_labels] { return all_labels(); }));
  services.insert_or_assign("window.title", answer([w] { return w->title(); }));
  services.insert_or_assign("window.scale_factor", answer([w] { return w->scale_factor(); }));
  services.insert_or_assign("window.inner_position",
                            answer([w] { return position_json(w->inner_bounds().position); }));
  services.insert_or_assign("window.inner_size",
                            answer([w] { return extent_json(w->inner_bounds().size); }));
  services.insert_or_assign("window.outer_position",
                            answer([w] { return position_json(w->outer_bounds().position); }));
  services.insert_or_assign("window.outer_size",
                            answer([w] { return extent_json(w->outer_bounds().size); }));
  // Any theme other than dark is reported as "light".
  services.insert_or_assign("window.theme", answer([w] {
                              return std::string(w->theme() == Theme::dark ? "dark" : "light");
                            }));
  services.insert_or_assign("window.current_monitor",
                            answer([w] { return monitor_json(w->current_monitor()); }));
  services.insert_or_assign("window.primary_monitor",
                            answer([w] { return monitor_json(w->primary_monitor()); }));
  services.insert_or_assign("window.available_monitors", answer([w] {
                              // Starts as an array because a default Json is null: with no
                              // monitors the page still gets an empty list.
                              Json list = Json::array();
                              for (const MonitorInfo& monitor : w->monitors()) {
                                list.push_back(monitor_json(monitor));
                              }
                              return list;
                            }));
  services.insert_or_assign(
      "window.monitor_from_point", [w](const CommandCall& call) -> CommandResult {
        // x is read first, so when both coordinates are bad the error names x.
        TESSALY_TRY(x, read_coordinate(call, "x"));
        TESSALY_TRY(y, read_coordinate(call, "y"));
        return monitor_json(monitor_at(w->monitors(), Position{*x, *y}));
      });
  services.insert_or_assign("window.cursor_position",
                            answer([w] { return position_json(w->cursor_position()); }));
  // Android activities and iPadOS scenes have no counterpart on a desktop.
  services.insert_or_assign("window.activity_name", answer([] { return Json(nullptr); }));
  services.insert_or_assign("window.scene_identifier", answer([] { return Json(nullptr); }));

  // One web view per window, labelled like its window.
  services.insert_or_assign("webview.get_all_webviews", answer([all_labels] {
                              Json list = Json::array();
                              for (const std::string& each : all_labels()) {
                                // A window labelled "main" gives {"label": "main", "windowLabel":
                                // "main"}.
                                list.push_back(Json{{"label", each}, {"windowLabel", each}});
                              }
                              return list;
                            }));
  // Position and size come from the web view's own area, not from the window's inner bounds.
  services.insert_or_assign("webview.webview_position",
                            answer([w] { return position_json(w->web_view_area().position); }));
  services.insert_or_assign("webview.webview_size",
                            answer([w] { return extent_json(w->web_view_area().size); }));
  // Not wrapped by answer, whose query must return a value: this one acts and then replies with
  // null.
  services.insert_or_assign("webview.internal_toggle_devtools", [w](const CommandCall&) -> CommandResult {
    w->toggle_devtools();
    return Json(nullptr);
  });
}

}  // namespace tessaly::shell
