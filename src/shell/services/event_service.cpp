/*
 * Checks the event operations a page calls and delivers events to the listeners registered for
 * them. The services read and check the arguments, then call the EventHub, which keeps one channel
 * per window label with two separate ListenerRegistry objects, one for window events and one for
 * application events. An emit looks up the listener numbers for the name in each channel, encodes
 * them with the payload into one message and hands it to that channel's sender. A window needs its
 * channel from add_window before its page's listeners can be stored.
 */
#include "shell/services/event_service.hpp"

#include <utility>

#include "core/json.hpp"
#include "shell/services/service_arguments.hpp"

namespace tessaly::shell {
namespace {

// Compares explicit ASCII ranges, so the result does not depend on the locale and every byte of a
// non-ASCII character is refused.
bool is_event_name_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

// Null stands for both a bytes payload and JSON that is no object, so the readers below treat the
// two alike.
const Json* arguments_of(const CommandCall& call) {
  const Json* args = std::get_if<Json>(&call.payload);
  return args != nullptr && args->is_object() ? args : nullptr;
}

// The event name under "event", checked.
std::expected<std::string, std::string> read_event_name(const CommandCall& call) {
  TESSALY_TRY(name, read_string_argument(call, call.name, "event"));
  if (auto checked = check_event_name(*name); !checked) {
    return std::unexpected(argument_error(call.name, "event", checked.error()));
  }
  return name;
}

// The event name under "event" of a page's emit: also not one of the host's.
std::expected<std::string, std::string> read_page_event_name(const CommandCall& call) {
  // The general check runs first, so a name quoted as reserved has already passed the length and
  // character rules.
  TESSALY_TRY(name, read_event_name(call));
  if (auto allowed = check_page_event_name(*name); !allowed) {
    return std::unexpected(argument_error(call.name, "event", allowed.error()));
  }
  return name;
}

// The listener number under `key`: a whole number from 0 to 2^53 - 1, which
// the page's numbers always are.
std::expected<std::uint64_t, std::string> read_listener_id(const CommandCall& call,
                                                           std::string_view key) {
  const Json* args = arguments_of(call);
  const auto member = args != nullptr ? args->find(key) : Json::const_iterator();
  // The null test must stay first: without arguments, `member` is a default iterator that belongs
  // to no object and may not be compared with end().
  if (args == nullptr || member == args->end()) {
    return std::unexpected(argument_error(
        call.name, key, "command " + call.name + " missing required key " + std::string(key)));
  }
  // 2^53 - 1 is 9007199254740991, the end of the range in which a JavaScript number holds each
  // whole number exactly. One more, 9007199254740992, is refused.
  constexpr std::uint64_t kLargest = (std::uint64_t{1} << 53) - 1;
  // A number parsed as a float is not whole here, even when its fraction is zero: 5 passes, 5.0
  // and -1 do not.
  const bool whole = member->is_number_unsigned() ||
                     (member->is_number_integer() && member->get<std::int64_t>() >= 0);
  if (whole && member->get<std::uint64_t>() <= kLargest) return member->get<std::uint64_t>();
  return std::unexpected(argument_error(call.name, key,
                                        "invalid type: " + describe_argument_value(*member) +
                                            ", expected a listener number"));
}

// The payload, at most kMaxEventPayloadBytes as JSON text: it is encoded
// again for every page that listens.
std::expected<Json, std::string> read_payload(const CommandCall& call) {
  const Json* args = arguments_of(call);
  // An absent payload is no error: the event then carries null, just as if the page had sent null
  // itself.
  if (args == nullptr) return Json(nullptr);
  const auto member = args->find("payload");
  if (member == args->end()) return Json(nullptr);
  // The size is that of the encoded text, not of the value in memory, and a payload of exactly
  // kMaxEventPayloadBytes still passes.
  if (const std::size_t size = dump_json(*member).size(); size > kMaxEventPayloadBytes) {
    return std::unexpected(argument_error(call.name, "payload",
                                          "the payload is " + std::to_string(size) +
                                              " bytes of JSON, more than the " +
                                              std::to_string(kMaxEventPayloadBytes) +
                                              " bytes an event may carry"));
  }
  return *member;
}

// "target" is a label, or an object whose "label" is one.
std::expected<std::string, std::string> read_target(const CommandCall& call) {
  const Json* args = arguments_of(call);
  // As in read_listener_id, the default iterator is only a placeholder and is not looked at when
  // there are no arguments.
  const auto member = args != nullptr ? args->find("target") : Json::const_iterator();
  if (args == nullptr || member == args->end()) {
    return std::unexpected(
        argument_error(call.name, "target", "command " + call.name + " missing required key target"));
  }
  if (member->is_string()) return member->get<std::string>();
  if (member->is_object()) {
    const auto label = member->find("label");
    // An object without a text under "label" falls through to the type error below, which
    // describes the whole target.
    if (label != member->end() && label->is_string()) return label->get<std::string>();
  }
  return std::unexpected(argument_error(
      call.name, "target",
      "invalid type: " + describe_argument_value(*member) + ", expected a label or {label}"));
}

}  // namespace

std::expected<void, std::string> check_event_name(std::string_view name) {
  if (name.empty()) return std::unexpected(std::string("the event name is empty"));
  // Before the name is quoted in any other reason.
  if (name.size() > kMaxEventNameBytes) {
    return std::unexpected("the event name is " + std::to_string(name.size()) +
                           " bytes long, longer than the " + std::to_string(kMaxEventNameBytes) +
                           " bytes an event name may be");
  }
  // The length is already bounded here, so quoting the name in the reason cannot produce an
  // unbounded error text.
  for (const char c : name) {
    if (!is_event_name_char(c)) {
      return std::unexpected("the event name " + dump_json(Json(std::string(name))) +
                             " may hold only letters, digits, `-`, `/`, `:` and `_`");
    }
  }
  return {};
}

std::expected<void, std::string> check_page_event_name(std::string_view name) {
  if (!name.starts_with(kHostEventPrefix)) return {};
  return std::unexpected("the event name " + dump_json(Json(std::string(name))) +
                         " is reserved for the host");
}

// The name and the payload both go through dump_json, so quotes inside them stay escaped and
// cannot add members to the message. For the name "a", listeners 1 and 2, a null payload and a
// page as source, the text is {"event":"a","fromHost":false,"listeners":[1,2],"payload":null}.
std::string encode_event(std::string_view name, const std::vector<std::uint64_t>& listeners,
                         const Json& payload, EventSource source) {
  std::string text = "{\"event\":" + dump_json(Json(std::string(name))) + ",\"fromHost\":" +
                     (source == EventSource::host ? "true" : "false") + ",\"listeners\":[";
  for (std::size_t i = 0; i < listeners.size(); ++i) {
    if (i != 0) text.push_back(',');
    text.append(std::to_string(listeners[i]));
  }
  text.append("],\"payload\":").append(dump_json(payload)).append("}");
  return text;
}

bool ListenerRegistry::add(std::string_view name, std::uint64_t id, std::size_t limit) {
  auto found = by_name_.find(name);
  if (found == by_name_.end()) {
    // Leaves before the emplace, so a refused listener does not leave a name with an empty set
    // behind.
    if (limit == 0) return false;
    found = by_name_.emplace(std::string(name), std::set<std::uint64_t>{}).first;
  }
  // A listener registered again is no new one.
  if (found->second.size() >= limit && !found->second.contains(id)) return false;
  // With a limit of 2 and the numbers 1 and 2 registered, adding 2 again gives true and changes
  // nothing, while adding 3 was refused above.
  found->second.insert(id);
  return true;
}

bool ListenerRegistry::remove(std::string_view name, std::uint64_t id) {
  const auto found = by_name_.find(name);
  if (found == by_name_.end() || found->second.erase(id) == 0) return false;
  // A name is dropped with its last listener, so the map holds no empty sets and does not grow
  // with names no longer in use.
  if (found->second.empty()) by_name_.erase(found);
  return true;
}

std::vector<std::uint64_t> ListenerRegistry::listeners(std::string_view name) const {
  const auto found = by_name_.find(name);
  if (found == by_name_.end()) return {};
  // A copy in ascending order, without duplicates, that later changes to the registry do not
  // touch.
  return {found->second.begin(), found->second.end()};
}

std::size_t ListenerRegistry::size() const noexcept {
  std::size_t count = 0;
  for (const auto& [name, ids] : by_name_) count += ids.size();
  return count;
}

void EventHub::add_window(std::string label, PageMessageSender send) {
  // Adding a label that is already there replaces its sender and also drops the listeners of both
  // kinds.
  channels_.insert_or_assign(std::move(label), Channel{std::move(send), {}, {}});
}

void EventHub::remove_window(std::string_view label) {
  const auto found = channels_.find(label);
  if (found != channels_.end()) channels_.erase(found);
}

// Unlike remove_window, this keeps the channel and its sender, so the next page in the same window
// can register listeners without another add_window.
void EventHub::page_gone(std::string_view label) {
  const auto found = channels_.find(label);
  if (found == channels_.end()) return;
  found->second.listeners.clear();
  found->second.app_listeners.clear();
}

// The member pointer picks which of the channel's two registries is meant, which lets both kinds
// of listener share the code below. The result points into the map and is valid until that channel
// is removed.
ListenerRegistry* EventHub::registry(std::string_view label, ListenerRegistry Channel::*kind) {
  const auto found = channels_.find(label);
  return found == channels_.end() ? nullptr : &(found->second.*kind);
}

std::expected<void, std::string> EventHub::add_listener(std::string_view label,
                                                        ListenerRegistry Channel::*kind,
                                                        std::string_view name, std::uint64_t id) {
  auto* listeners = registry(label, kind);
  // An unknown window is not reported: the call succeeds with nothing registered. The error below
  // therefore has one cause, the limit.
  if (listeners == nullptr || listeners->add(name, id, listeners_per_event_)) return {};
  return std::unexpected("the event `" + std::string(name) + "` has " +
                         std::to_string(listeners_per_event_) +
                         " listeners in this page, as many as one event may have");
}

std::expected<void, std::string> EventHub::listen(std::string_view label, std::string_view name,
                                                  std::uint64_t id) {
  return add_listener(label, &Channel::listeners, name, id);
}

bool EventHub::unlisten(std::string_view label, std::string_view name, std::uint64_t id) {
  auto* listeners = registry(label, &Channel::listeners);
  // False covers both an unknown window and a listener that was not registered.
  return listeners != nullptr && listeners->remove(name, id);
}

std::expected<void, std::string> EventHub::listen_to_app(std::string_view label,
                                                         std::string_view name, std::uint64_t id) {
  return add_listener(label, &Channel::app_listeners, name, id);
}

bool EventHub::unlisten_to_app(std::string_view label, std::string_view name, std::uint64_t id) {
  auto* listeners = registry(label, &Channel::app_listeners);
  return listeners != nullptr && listeners->remove(name, id);
}

void EventHub::listen_in_host(std::string name, HostListener listener) {
  // A multimap allows several host listeners for one name, and equal names keep the order in which
  // they were added.
  host_listeners_.emplace(std::move(name), std::move(listener));
}

void EventHub::send_to(Channel& channel, const ListenerRegistry& listeners, std::string_view name,
                       const Json& payload, EventSource source) {
  const std::vector<std::uint64_t> ids = listeners.listeners(name);
  // Stops before encoding, so a page without listeners for this name costs no JSON work. Calling
  // an empty std::function would throw, hence the second test.
  if (ids.empty() || !channel.send) return;
  channel.send(encode_event(name, ids, payload, source));
}

void EventHub::emit(std::string_view name, const Json& payload, EventSource source) {
  // Each page gets at most one message per event, listing all its listeners, and the page that
  // emitted the event is not left out.
  for (auto& [label, channel] : channels_) send_to(channel, channel.listeners, name, payload, source);
  const auto [first, last] = host_listeners_.equal_range(name);
  // Host listeners run after the pages and are not told the source. For names under
  // kHostEventPrefix the event services have already turned page emits away.
  for (auto it = first; it != last; ++it) it->second(name, payload);
}

bool EventHub::emit_to(std::string_view target, std::string_view name, const Json& payload,
                       EventSource source) {
  const auto found = channels_.find(target);
  if (found == channels_.end()) return false;
  send_to(found->second, found->second.listeners, name, payload, source);
  // True means that the window exists, not that a listener got the event. Host listeners are not
  // called on this path.
  return true;
}

void EventHub::emit_app_event(std::string_view name, const Json& payload) {
  for (auto& [label, channel] : channels_) {
    // Uses the application registry, so a window listener of the same name hears nothing, and the
    // source is fixed to the host.
    send_to(channel, channel.app_listeners, name, payload, EventSource::host);
  }
}

EventEmitter EventHub::emitter_for(std::string label) {
  // The label is looked up at each call, so an emitter may be made before its window is added and
  // does nothing once the window is removed. It holds a pointer to this hub and must not be called
  // after the hub is gone. Its events count as the host's.
  return [this, label = std::move(label)](std::string_view name, const Json& payload) {
    emit_to(label, name, payload);
  };
}

std::vector<std::string> EventHub::labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, channel] : channels_) labels.push_back(label);
  return labels;
}

std::size_t EventHub::listener_count(std::string_view label) const {
  const auto found = channels_.find(label);
  if (found == channels_.end()) return 0;
  // Counts registrations, not distinct numbers: one number listening for two events counts as 2.
  return found->second.listeners.size() + found->second.app_listeners.size();
}

namespace {

// The two operations of one kind of listener: `add_name` {event, handler}
// registers the page's listener number (and answers it) through `add`,
// `remove_name` {event, eventId} takes it back through `remove`.
void add_listener_operations(ServiceTable& services, EventHub* hub, const std::string& label,
                             const char* add_name, const char* remove_name,
                             std::expected<void, std::string> (EventHub::*add)(std::string_view, std::string_view,
                                                                               std::uint64_t),
                             bool (EventHub::*remove)(std::string_view, std::string_view, std::uint64_t)) {
  // The label is copied in when the table is built and is not read from the call, so a page
  // registers listeners for its own window only.
  services.insert_or_assign(add_name, [hub, label, add](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(name, read_event_name(call));
    TESSALY_TRY(id, read_listener_id(call, "handler"));
    TESSALY_TRY(added, (hub->*add)(label, *name, *id));
    return Json(*id);
  });
  services.insert_or_assign(remove_name, [hub, label, remove](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(name, read_event_name(call));
    TESSALY_TRY(id, read_listener_id(call, "eventId"));
    (hub->*remove)(label, *name, *id);
    // The result of the removal is dropped, so taking back a listener that is already gone is
    // answered with null as well.
    return Json(nullptr);
  });
}

}  // namespace

// Each operation replaces an earlier one of the same name, so a table serves one window: a second
// call with another label would redirect the listener operations to that window.
void add_event_services(ServiceTable& services, EventHub& hub, std::string label) {
  EventHub* const h = &hub;
  add_listener_operations(services, h, label, "event.listen", "event.unlisten", &EventHub::listen,
                          &EventHub::unlisten);
  add_listener_operations(services, h, label, "app.register_listener", "app.remove_listener",
                          &EventHub::listen_to_app, &EventHub::unlisten_to_app);
  services.insert_or_assign("event.emit", [h](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(name, read_page_event_name(call));
    TESSALY_TRY(payload, read_payload(call));
    // The source is passed explicitly because the default is the host, which would mark the page's
    // event as the host's own.
    h->emit(*name, *payload, EventSource::page);
    return Json(nullptr);
  });
  services.insert_or_assign("event.emit_to", [h](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(target, read_target(call));
    TESSALY_TRY(name, read_page_event_name(call));
    TESSALY_TRY(payload, read_payload(call));
    // An unknown target is not reported to the page, which gets null either way.
    h->emit_to(*target, *name, *payload, EventSource::page);
    return Json(nullptr);
  });
}

}  // namespace tessaly::shell
