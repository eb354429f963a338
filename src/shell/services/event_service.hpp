#pragma once
// Events between the host and the pages ("event.*"), written once for every
// backend. A page registers listeners by event name under numbers of its own
// choosing; an event for a name goes to the bridge script of each page with
// listeners for it, as one message:
//   {"event": NAME, "fromHost": BOOL, "listeners": [ids], "payload": <any JSON>}
// The bridge script hands it to the page API, which calls those listeners.
// "fromHost" is true for the events the host raises itself and false for those
// a page emitted; the host writes it outside the payload, so a page cannot set
// it. Names under kHostEventPrefix belong to the host: a page may listen for
// them but not emit them.
// A page's listeners are dropped when the page goes away, so nothing is sent
// to a page that no longer exists.
// Application events ("app.register_listener") have listeners of their own,
// apart from the window's events of the same name, and reach pages the same
// way. The desktop shells raise none of them: the application events other
// platforms have (a back button, say) do not exist on Linux or Windows.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/page_calls.hpp"
#include "shell/services/limits.hpp"

namespace tessaly::shell {

// The start of the names of the events the host raises (window, drag, menu,
// tray and engine-run events), which pages may not emit. Matched exactly, as
// listeners match names: another spelling is another event.
inline constexpr std::string_view kHostEventPrefix = "tessaly://";

// The events the shell itself sends to the main window's page.
namespace window_event {
inline constexpr std::string_view kResized = "tessaly://resize";
inline constexpr std::string_view kMoved = "tessaly://move";
inline constexpr std::string_view kFocused = "tessaly://focus";
inline constexpr std::string_view kBlurred = "tessaly://blur";
inline constexpr std::string_view kScaleChanged = "tessaly://scale-change";
inline constexpr std::string_view kThemeChanged = "tessaly://theme-changed";
inline constexpr std::string_view kDragEnter = "tessaly://drag-enter";
inline constexpr std::string_view kDragOver = "tessaly://drag-over";
inline constexpr std::string_view kDragDrop = "tessaly://drag-drop";
inline constexpr std::string_view kDragLeave = "tessaly://drag-leave";
}  // namespace window_event

// Why `name` is no event name, or nothing: a name is a non-empty string of
// at most kMaxEventNameBytes ASCII letters, digits, `-`, `/`, `:` and `_`.
std::expected<void, std::string> check_event_name(std::string_view name);

// Why a page may not emit `name`, or nothing: names under kHostEventPrefix
// are the host's.
std::expected<void, std::string> check_page_event_name(std::string_view name);

// Who raised an event, as the page is told in "fromHost".
enum class EventSource { host, page };

// The message that carries one event to a page's bridge script.
std::string encode_event(std::string_view name, const std::vector<std::uint64_t>& listeners,
                         const Json& payload, EventSource source = EventSource::host);

// The listeners one page has registered: the page's numbers, by event name.
class ListenerRegistry {
 public:
  // False, and nothing added, when `name` has `limit` other listeners.
  bool add(std::string_view name, std::uint64_t id, std::size_t limit);
  // False when there was no such listener.
  bool remove(std::string_view name, std::uint64_t id);
  std::vector<std::uint64_t> listeners(std::string_view name) const;
  std::size_t size() const noexcept;
  void clear() noexcept { by_name_.clear(); }

 private:
  std::map<std::string, std::set<std::uint64_t>, std::less<>> by_name_;
};

// Sends one message text to the bridge script of a window's page.
using PageMessageSender = std::function<void(std::string message)>;
// What the rest of the shell calls to send an event to one window's page.
using EventEmitter = std::function<void(std::string_view name, const Json& payload)>;

// The application's event channels: one per open window, plus listeners in
// the host. Used on the UI thread only.
class EventHub {
 public:
  using HostListener = std::function<void(std::string_view name, const Json& payload)>;

  explicit EventHub(std::size_t listeners_per_event = kMaxListenersPerEvent)
      : listeners_per_event_(listeners_per_event) {}

  // A window's page can now be reached through `send`; it has no listeners yet.
  void add_window(std::string label, PageMessageSender send);
  // The window is gone: nothing more is sent to it.
  void remove_window(std::string_view label);
  // The window's page went away (navigation, reload): its listeners are dropped.
  void page_gone(std::string_view label);

  // Refused, with the reason, when the page has as many listeners for `name`
  // as one event may have.
  std::expected<void, std::string> listen(std::string_view label, std::string_view name,
                                          std::uint64_t id);
  bool unlisten(std::string_view label, std::string_view name, std::uint64_t id);
  void listen_in_host(std::string name, HostListener listener);
  std::expected<void, std::string> listen_to_app(std::string_view label, std::string_view name,
                                                 std::uint64_t id);
  bool unlisten_to_app(std::string_view label, std::string_view name, std::uint64_t id);

  // To the listeners of every page and of the host. The shell's own events
  // are the host's; the event services pass EventSource::page.
  void emit(std::string_view name, const Json& payload, EventSource source = EventSource::host);
  // To the listeners of the page in the window labelled `target` only; false
  // when there is no such window.
  bool emit_to(std::string_view target, std::string_view name, const Json& payload,
               EventSource source = EventSource::host);
  // emit_to(label, ...), bound.
  EventEmitter emitter_for(std::string label);
  // An application event, to the application listeners of every page.
  void emit_app_event(std::string_view name, const Json& payload);

  std::vector<std::string> labels() const;
  // How many listeners the window's page has, of both kinds (for tests and
  // diagnostics).
  std::size_t listener_count(std::string_view label) const;

 private:
  struct Channel {
    PageMessageSender send;
    ListenerRegistry listeners;
    ListenerRegistry app_listeners;
  };
  // The listeners of one kind of the window's page; null when there is no such window.
  ListenerRegistry* registry(std::string_view label, ListenerRegistry Channel::*kind);
  std::expected<void, std::string> add_listener(std::string_view label, ListenerRegistry Channel::*kind,
                                                std::string_view name, std::uint64_t id);
  static void send_to(Channel& channel, const ListenerRegistry& listeners, std::string_view name,
                      const Json& payload, EventSource source);

  std::map<std::string, Channel, std::less<>> channels_;
  std::multimap<std::string, HostListener, std::less<>> host_listeners_;
  std::size_t listeners_per_event_;
};

// Adds "event.listen" {event, handler}, "event.unlisten" {event, eventId},
// "event.emit" {event, payload}, "event.emit_to" {target, event, payload},
// "app.register_listener" {event, handler} and "app.remove_listener"
// {event, eventId} for the window labelled `label`. The page's emits are
// marked as the page's, and refused for the host's names. `hub` must outlive
// the table.
void add_event_services(ServiceTable& services, EventHub& hub, std::string label);

}  // namespace tessaly::shell
