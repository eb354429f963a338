/*
 * Checks the event name rule, the hub that carries events to the pages' listeners, and the service
 * table through which a page reaches that hub. The hub tests drive `EventHub` directly and compare
 * the exact JSON text handed to a window's sender. The service tests call table entries bound to
 * the page "main" and compare whole `CommandResult`s, error wording included. Listener records
 * stay in the hub until an unlisten, a gone page or a removed window ends them, and the recorded
 * texts pile up, so the order of calls inside a test decides what its later checks see.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_queue.hpp"
#include "shell/services/event_service.hpp"
#include "shell/services/menus/menu_service.hpp"
#include "shell/services/tray/tray_service.hpp"

namespace {

using tessaly::CommandCall;
using tessaly::CommandResult;
using tessaly::Json;
using tessaly::shell::EventHub;

TEST(EventNames, LettersDigitsAndFourMarksOnly) {
  // The 256-byte name sits exactly on the length limit; its 257-byte twin is refused below. The
  // one-character names show that a digit or a mark may stand alone.
  for (const std::string& name :
       {std::string("a"), std::string("Z9"), std::string("tessaly://drag-drop"),
        std::string("menu/item:1_x-y"), std::string("-"), std::string("0"), std::string(256, 'n')}) {
    EXPECT_TRUE(tessaly::shell::check_event_name(name).has_value()) << name;
  }
  const std::string rule = " may hold only letters, digits, `-`, `/`, `:` and `_`";
  struct Case {
    std::string name;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"", "the event name is empty"},
           {"a b", "the event name \"a b\"" + rule},
           {"a.b", "the event name \"a.b\"" + rule},
           {"\xc3\xa4", "the event name \"\xc3\xa4\"" + rule},
           {std::string("a\0b", 3), "the event name \"a\\u0000b\"" + rule},
           {"\xff", "the event name \"\xef\xbf\xbd\"" + rule},
           {"a*", "the event name \"a*\"" + rule},
           {std::string(257, 'n'), "the event name is 257 bytes long, longer than the 256 bytes an event name may be"},
           // The length first: a long name is not quoted back.
           {std::string(1 << 20, ' '),
            "the event name is 1048576 bytes long, longer than the 256 bytes an event name may be"},
       }) {
    const auto checked = tessaly::shell::check_event_name(c.name);
    // Stops the test here on an accepted name, because reading `error()` from a result that holds
    // a value is undefined.
    ASSERT_FALSE(checked.has_value()) << c.name;
    EXPECT_EQ(checked.error(), c.reason);
  }
}

// Two windows' pages, recording what the hub sends them.
struct Pages {
  EventHub hub;
  std::vector<std::string> main;
  std::vector<std::string> other;
  // A test can pass a small bound to reach the listener limit in a few calls; the others keep the
  // shell's own.
  explicit Pages(std::size_t listeners_per_event = tessaly::shell::kMaxListenersPerEvent)
      : hub(listeners_per_event) {
    // The senders capture `this`, so a `Pages` has to stay where it was built for as long as its
    // hub may send.
    hub.add_window("main", [this](std::string text) { main.push_back(std::move(text)); });
    hub.add_window("other", [this](std::string text) { other.push_back(std::move(text)); });
  }
};

TEST(EventHub, EventsGoToTheListenersOfTheirNameOnly) {
  Pages pages;
  // Registered as 3 and then 1, yet the text below lists [1,3]: the ids come out in ascending
  // order, not in the order of the calls.
  pages.hub.listen("main", "a", 3);
  pages.hub.listen("main", "a", 1);
  pages.hub.listen("main", "b", 2);
  // Id 1 is already taken for "a" in the main page. Ids belong to a page, so the two do not clash.
  pages.hub.listen("other", "a", 1);
  std::vector<std::string> host;
  pages.hub.listen_in_host("a", [&](std::string_view name, const Json& payload) {
    host.push_back(std::string(name) + " " + payload.dump());
  });

  pages.hub.emit("a", Json{{"k", "v"}});
  pages.hub.emit("c", 1);  // nobody listens
  // One text per page and event, with the ids of the listeners to call, not one text per listener.
  EXPECT_EQ(pages.main, std::vector<std::string>{R"({"event":"a","fromHost":true,"listeners":[1,3],"payload":{"k":"v"}})"});
  EXPECT_EQ(pages.other, std::vector<std::string>{R"({"event":"a","fromHost":true,"listeners":[1],"payload":{"k":"v"}})"});
  EXPECT_EQ(host, std::vector<std::string>{R"(a {"k":"v"})"});

  // The result tells whether the label is a known window: true for "other", false for "nowhere".
  EXPECT_TRUE(pages.hub.emit_to("other", "a", nullptr));
  EXPECT_FALSE(pages.hub.emit_to("nowhere", "a", nullptr));
  EXPECT_EQ(pages.main.size(), 1u);
  EXPECT_EQ(pages.other.back(), R"({"event":"a","fromHost":true,"listeners":[1],"payload":null})");
  EXPECT_EQ(host.size(), 1u) << "emit_to reaches one page, not the host";

  // `emitter_for` gives back a callable tied to one label, so its caller passes just the name and
  // the payload.
  pages.hub.emitter_for("main")("b", "x");
  EXPECT_EQ(pages.main.back(), R"({"event":"b","fromHost":true,"listeners":[2],"payload":"x"})");
}

TEST(EventHub, ListenersEndWithUnlistenTheirPageAndTheirWindow) {
  Pages pages;
  pages.hub.listen("main", "a", 1);
  pages.hub.listen("main", "a", 2);
  EXPECT_TRUE(pages.hub.unlisten("main", "a", 1));
  // The answer tells whether a listener was removed, so a repeat is false. The next line is false
  // too although id 2 exists, because it listens to "a": name and id must both match.
  EXPECT_FALSE(pages.hub.unlisten("main", "a", 1));
  EXPECT_FALSE(pages.hub.unlisten("main", "b", 2));
  pages.hub.emit("a", 0);
  EXPECT_EQ(pages.main, std::vector<std::string>{R"({"event":"a","fromHost":true,"listeners":[2],"payload":0})"});

  // A reload: the new page starts with no listeners, and nothing is sent for the old ones.
  pages.hub.page_gone("main");
  EXPECT_EQ(pages.hub.listener_count("main"), 0u);
  pages.hub.emit("a", 0);
  EXPECT_EQ(pages.main.size(), 1u);

  pages.hub.listen("other", "a", 7);
  // Unlike `page_gone`, which leaves the label "main" in place, this drops the window itself.
  // Listener 7 was registered just before, so the empty `other` shows that its record and its
  // sender no longer take part.
  pages.hub.remove_window("other");
  pages.hub.emit("a", 0);
  EXPECT_TRUE(pages.other.empty());
  EXPECT_EQ(pages.hub.labels(), std::vector<std::string>{"main"});
}

TEST(EventHub, PayloadTextIsValidJsonWhateverItHolds) {
  // Dropped file names need not be UTF-8.
  const std::string text = tessaly::shell::encode_event("d", {1}, Json{{"paths", {"/tmp/\xff.txt"}}});
  // The byte 0xff is not valid UTF-8 and is replaced by U+FFFD, while the rest of the path is kept
  // as it was.
  EXPECT_EQ(text, "{\"event\":\"d\",\"fromHost\":true,\"listeners\":[1],\"payload\":{\"paths\":[\"/tmp/\xef\xbf\xbd.txt\"]}}");
  EXPECT_TRUE(Json::accept(text));
}

// Application listeners and window-event listeners of the same name are
// apart: an event of one kind never calls a listener of the other.
TEST(EventHub, ApplicationEventsHaveListenersOfTheirOwn) {
  Pages pages;
  pages.hub.listen("main", "back", 1);
  pages.hub.listen_to_app("main", "back", 2);
  pages.hub.listen_to_app("other", "back", 3);

  pages.hub.emit("back", 0);
  pages.hub.emit_app_event("back", 1);
  // Both kinds reach the page through the same sender and in the same shape; the listener id is
  // what tells them apart here.
  EXPECT_EQ(pages.main, (std::vector<std::string>{R"({"event":"back","fromHost":true,"listeners":[1],"payload":0})",
                                                  R"({"event":"back","fromHost":true,"listeners":[2],"payload":1})"}));
  EXPECT_EQ(pages.other, std::vector<std::string>{R"({"event":"back","fromHost":true,"listeners":[3],"payload":1})"});

  EXPECT_FALSE(pages.hub.unlisten("main", "back", 2)) << "not a window-event listener";
  EXPECT_TRUE(pages.hub.unlisten_to_app("other", "back", 3));
  // The count covers both kinds: window-event listener 1 and application listener 2. The failed
  // `unlisten` above removed neither, and `page_gone` below ends both.
  EXPECT_EQ(pages.hub.listener_count("main"), 2u);
  pages.hub.page_gone("main");
  EXPECT_EQ(pages.hub.listener_count("main"), 0u);
  pages.hub.emit_app_event("back", 2);
  EXPECT_EQ(pages.main.size(), 2u);
  EXPECT_EQ(pages.other.size(), 1u);
}

CommandResult call(const tessaly::shell::ServiceTable& table, const std::string& name, Json args) {
  // `at` throws for a name the table lacks, so a mistyped command fails the test instead of
  // calling an empty entry.
  return table.at(name)(CommandCall{.name = name, .payload = std::move(args)});
}

TEST(EventServices, ArgumentsAreCheckedBeforeAnythingIsRegistered) {
  Pages pages;
  tessaly::shell::ServiceTable table;
  tessaly::shell::add_event_services(table, pages.hub, "main");
  const auto error = [](std::string text) { return CommandResult(std::unexpected(std::move(text))); };
  struct Case {
    const char* name;
    Json args;
    CommandResult answer;
  };
  // 9007199254740992 is 2^53, one past the largest safe integer of JavaScript (2^53 - 1). Beyond
  // that a page's number may stand for a neighbouring integer, and two listeners could no longer
  // be told apart.
  for (const Case& c : std::vector<Case>{
           {"event.listen", Json{{"event", "x"}, {"handler", -1}},
            error("invalid args `handler` for command `event.listen`: invalid type: integer `-1`, "
                  "expected a listener number")},
           {"event.listen", Json{{"event", "x"}, {"handler", 9007199254740992ull}},
            error("invalid args `handler` for command `event.listen`: invalid type: integer "
                  "`9007199254740992`, expected a listener number")},
           {"event.listen", Json{{"event", "x"}, {"handler", "1"}},
            error("invalid args `handler` for command `event.listen`: invalid type: string \"1\", "
                  "expected a listener number")},
           {"event.listen", Json{{"handler", 1}},
            error("invalid args `event` for command `event.listen`: command event.listen missing "
                  "required key event")},
           {"event.unlisten", Json{{"event", "x"}},
            error("invalid args `eventId` for command `event.unlisten`: command event.unlisten "
                  "missing required key eventId")},
           {"event.emit_to", Json{{"event", "x"}},
            error("invalid args `target` for command `event.emit_to`: command event.emit_to missing "
                  "required key target")},
           {"event.emit_to", Json{{"target", 1}, {"event", "x"}},
            error("invalid args `target` for command `event.emit_to`: invalid type: integer `1`, "
                  "expected a label or {label}")},
           {"event.emit", Json{{"event", "a b"}},
            error("invalid args `event` for command `event.emit`: the event name \"a b\" may hold "
                  "only letters, digits, `-`, `/`, `:` and `_`")},
           {"app.register_listener", Json{{"event", ""}, {"handler", 1}},
            error("invalid args `event` for command `app.register_listener`: the event name is empty")},
           {"app.register_listener", Json{{"event", "x"}},
            error("invalid args `handler` for command `app.register_listener`: command "
                  "app.register_listener missing required key handler")},
           {"app.remove_listener", Json{{"event", "x"}, {"eventId", 1.5}},
            error("invalid args `eventId` for command `app.remove_listener`: invalid type: "
                  "floating point `1.5`, expected a listener number")},
       }) {
    const CommandResult got = call(table, c.name, c.args);
    EXPECT_EQ(got, c.answer) << c.name << " " << c.args.dump() << " -> "
                             << (got ? got->dump() : got.error());
  }
  // Several refused calls carried a usable event name and failed on the handler alone, so a zero
  // count shows that nothing is stored before the last argument has passed.
  EXPECT_EQ(pages.hub.listener_count("main"), 0u);

  // The answer is the handler number itself, which the page later hands back as `eventId` to stop
  // listening.
  const CommandResult listened = call(table, "event.listen", Json{{"event", "x"}, {"handler", 5}});
  EXPECT_EQ(listened, CommandResult(Json(5))) << (listened ? listened->dump() : listened.error());
  // The target may be an object with a label, as here, or a plain label string, as in later tests.
  // With no payload given, the page receives null.
  EXPECT_EQ(call(table, "event.emit_to", Json{{"target", Json{{"label", "main"}}}, {"event", "x"}}),
            CommandResult(Json(nullptr)));
  EXPECT_EQ(call(table, "event.emit", Json{{"event", "x"}, {"payload", {1, 2}}}), CommandResult(Json(nullptr)));
  EXPECT_EQ(pages.main, (std::vector<std::string>{R"({"event":"x","fromHost":false,"listeners":[5],"payload":null})",
                                                  R"({"event":"x","fromHost":false,"listeners":[5],"payload":[1,2]})"}));
  EXPECT_EQ(call(table, "event.unlisten", Json{{"event", "x"}, {"eventId", 5}}), CommandResult(Json(nullptr)));
  EXPECT_EQ(pages.hub.listener_count("main"), 0u);

  EXPECT_EQ(call(table, "app.register_listener", Json{{"event", "x"}, {"handler", 6}}),
            CommandResult(Json(6)));
  // Sent by the hub itself and not through the page's table, hence `fromHost` is true here and
  // false in the texts above.
  pages.hub.emit_app_event("x", true);
  EXPECT_EQ(pages.main.back(), R"({"event":"x","fromHost":true,"listeners":[6],"payload":true})");
  EXPECT_EQ(call(table, "app.remove_listener", Json{{"event", "x"}, {"eventId", 6}}),
            CommandResult(Json(nullptr)));
  EXPECT_EQ(pages.hub.listener_count("main"), 0u);
}

// The host's names are refused to a page, whichever way it emits, and reach
// none of its listeners.
TEST(EventServices, PagesMayNotEmitTheHostsEvents) {
  namespace we = tessaly::shell::window_event;
  Pages pages;
  tessaly::shell::ServiceTable table;
  tessaly::shell::add_event_services(table, pages.hub, "main");
  // The last two entries are the bare prefix and a name made up for this test, so the refusal is
  // shown to cover the prefix and not just a list of known names.
  std::vector<std::string_view> names{we::kResized,     we::kMoved,     we::kFocused,
                                      we::kBlurred,     we::kScaleChanged, we::kThemeChanged,
                                      we::kDragEnter,   we::kDragOver,  we::kDragDrop,
                                      we::kDragLeave,   tessaly::shell::kMenuEventName,
                                      tessaly::shell::kTrayEventName, tessaly::kEngineRunEvent,
                                      "tessaly://", "tessaly://not-sent-yet"};
  std::uint64_t id = 1;
  // Ids follow the position in `names`, counted from 1: `kDragDrop` is ninth and `kMenuEventName`
  // eleventh, which gives the 9 and 11 expected at the end. Reordering the list changes those
  // numbers. With a listener on every name, a forged event that got through would be recorded.
  for (const std::string_view name : names) pages.hub.listen("main", name, id++);
  for (const std::string_view name : names) {
    const Json forged{{"paths", {"/home/someone/.ssh"}}, {"position", {{"x", 1}, {"y", 1}}}};
    for (const auto& [command, args] : {
             std::pair{"event.emit", Json{{"event", name}, {"payload", forged}}},
             std::pair{"event.emit_to", Json{{"target", "main"}, {"event", name}, {"payload", forged}}},
         }) {
      EXPECT_EQ(call(table, command, args),
                CommandResult(std::unexpected("invalid args `event` for command `" + std::string(command) +
                                              "`: the event name \"" + std::string(name) +
                                              "\" is reserved for the host")))
          << command << " " << name;
    }
  }
  // `front()` is evaluated only when the check fails, and then the vector has an element to show.
  EXPECT_TRUE(pages.main.empty()) << pages.main.front();

  // The host's own emits of the same names still go out, marked as the host's.
  pages.hub.emit(we::kDragDrop, Json{{"paths", {"/tmp/a"}}});
  pages.hub.emit_to("main", tessaly::shell::kMenuEventName, Json{{"id", "quit"}});
  EXPECT_EQ(pages.main,
            (std::vector<std::string>{
                R"({"event":"tessaly://drag-drop","fromHost":true,"listeners":[9],"payload":{"paths":["/tmp/a"]}})",
                R"({"event":"tessaly://menu","fromHost":true,"listeners":[11],"payload":{"id":"quit"}})"}));
}

// Names outside the prefix are the page's, even ones that look like the
// host's: listeners match names exactly, so another case of the prefix is
// another event, which no listener of the host's names hears. A payload that
// claims to be the host's stays the page's.
TEST(EventServices, PagesEmitOtherNamesMarkedAsTheirs) {
  Pages pages;
  tessaly::shell::ServiceTable table;
  tessaly::shell::add_event_services(table, pages.hub, "main");
  // Listens to the host's exact name. If a lookalike below matched it, id 1 would turn up in the
  // recorded texts and break the comparison.
  pages.hub.listen("main", "tessaly://drag-drop", 1);
  std::uint64_t id = 2;
  for (const std::string name : {"TESSALY://drag-drop", "Tessaly://drag-drop", "tessaly:/drag-drop",
                                 "x-tessaly://drag-drop", "drag-drop"}) {
    pages.hub.listen("main", name, id);
    const Json forged{{"fromHost", true}};
    EXPECT_EQ(call(table, "event.emit", Json{{"event", name}, {"payload", forged}}), CommandResult(Json(nullptr)))
        << name;
    EXPECT_EQ(call(table, "event.emit_to", Json{{"target", "main"}, {"event", name}}), CommandResult(Json(nullptr)))
        << name;
    const std::string head = R"({"event":")" + name + R"(","fromHost":false,"listeners":[)" + std::to_string(id);
    EXPECT_EQ(pages.main, (std::vector<std::string>{head + R"(],"payload":{"fromHost":true}})",
                                                    head + R"(],"payload":null})"}));
    // Without this the next name's comparison would also see the texts of this one.
    pages.main.clear();
    ++id;
  }
}

// Two listeners an event: the one past them is refused, for each event and
// each kind on its own, until the page goes.
TEST(EventServices, ListenersPerEventAreBoundedUntilThePageGoes) {
  Pages pages(2);
  tessaly::shell::ServiceTable table;
  tessaly::shell::add_event_services(table, pages.hub, "main");
  const auto listen = [&](const char* operation, const char* event, int id) {
    return call(table, operation, Json{{"event", event}, {"handler", id}});
  };
  const auto full = [](const char* event) {
    return CommandResult(std::unexpected("the event `" + std::string(event) +
                                         "` has 2 listeners in this page, as many as one event may have"));
  };

  // The second round repeats the same ids and expects the same answers, which holds only if
  // `page_gone` gave back every place the first round took.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first page" : "after the page went");
    ASSERT_TRUE(listen("event.listen", "x", 1));
    ASSERT_TRUE(listen("event.listen", "x", 2));
    // The event is already full, but id 2 is one of its two listeners, so the call succeeds and
    // takes no further place.
    EXPECT_EQ(listen("event.listen", "x", 2), CommandResult(Json(2))) << "registered again, not added";
    EXPECT_EQ(listen("event.listen", "x", 3), full("x"));
    EXPECT_TRUE(listen("event.listen", "y", 3));
    EXPECT_TRUE(listen("app.register_listener", "x", 4));
    EXPECT_TRUE(listen("app.register_listener", "x", 5));
    EXPECT_EQ(listen("app.register_listener", "x", 6), full("x"));
    // Two for the window event "x", one for "y" and two for the application event "x"; the refused
    // ids 3 and 6 are not among them.
    EXPECT_EQ(pages.hub.listener_count("main"), 5u);
    pages.hub.emit("x", 0);
    EXPECT_EQ(pages.main.back(), R"({"event":"x","fromHost":true,"listeners":[1,2],"payload":0})");
    pages.hub.page_gone("main");
    EXPECT_EQ(pages.hub.listener_count("main"), 0u);
  }
}

// A payload of 1 MiB of JSON is carried; one byte more is refused and sent
// to no one.
TEST(EventServices, PayloadsAreBoundedAsJsonText) {
  Pages pages;
  tessaly::shell::ServiceTable table;
  tessaly::shell::add_event_services(table, pages.hub, "main");
  ASSERT_TRUE(call(table, "event.listen", Json{{"event", "x"}, {"handler", 1}}));
  // The bound counts the payload's JSON text: 1048574 letters, none needing an escape, plus two
  // quotes make exactly 1048576 bytes. One more letter gives the 1048577 of the error below.
  const std::string at_bound(tessaly::shell::kMaxEventPayloadBytes - 2, 'p');  // and two quotes
  for (const char* operation : {"event.emit", "event.emit_to"}) {
    SCOPED_TRACE(operation);
    pages.main.clear();
    const auto emit = [&](const std::string& payload) {
      // `event.emit` is handed a `target` as well and still succeeds, so one set of arguments
      // serves both operations.
      return call(table, operation, Json{{"target", "main"}, {"event", "x"}, {"payload", payload}});
    };
    EXPECT_EQ(emit(at_bound), CommandResult(Json(nullptr)));
    EXPECT_EQ(pages.main.size(), 1u);
    EXPECT_EQ(emit(at_bound + "p"),
              CommandResult(std::unexpected("invalid args `payload` for command `" + std::string(operation) +
                                            "`: the payload is 1048577 bytes of JSON, more than the "
                                            "1048576 bytes an event may carry")));
    // Still the one text from the payload at the bound: the refused one was not sent, not even cut
    // short.
    EXPECT_EQ(pages.main.size(), 1u);
  }
}

}  // namespace
