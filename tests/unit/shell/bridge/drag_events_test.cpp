/*
 * Checks the drag path from both ends: what a DragEvent sends to the page, and what the page's own
 * drag messages become on the way in. Incoming text first goes through parse_drag_message, which
 * yields either a DragMessage or a reason for refusal. The secret and origin it carries are then
 * judged by PageBridge::trusts, together with facts about the window and frame. Parsing and trust
 * are tested apart, so a message may parse well and still be refused by the bridge.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_bridge.hpp"
#include "shell/bridge/drag_events.hpp"
#include "shell/bridge/page_bridge.hpp"

namespace {

using tessaly::Json;
using tessaly::shell::DragEvent;
using tessaly::shell::DragPhase;

// What every backend sends the page (docs/page-api.md), written out.
TEST(DragEvents, NamesAndPayloadsAreThePageApis) {
  struct Case {
    // Filled as phase, position, dropped paths.
    DragEvent event;
    std::string name;
    std::string payload;
  };
  // Payloads are compared as text, so key order and spacing count. A drop without files still
  // sends an empty array, and a leave sends null even though its event holds the position 9, 9.
  for (const Case& c : std::vector<Case>{
           {{DragPhase::enter, {10, -2}, {}}, "tessaly://drag-enter", R"({"position":{"x":10,"y":-2}})"},
           {{DragPhase::over, {0, 7}, {}}, "tessaly://drag-over", R"({"position":{"x":0,"y":7}})"},
           {{DragPhase::drop, {3, 4}, {"C:\\work\\repo", "/home/u/a b.txt"}},
            "tessaly://drag-drop",
            R"({"paths":["C:\\work\\repo","/home/u/a b.txt"],"position":{"x":3,"y":4}})"},
           {{DragPhase::drop, {3, 4}, {}}, "tessaly://drag-drop", R"({"paths":[],"position":{"x":3,"y":4}})"},
           {{DragPhase::leave, {9, 9}, {}}, "tessaly://drag-leave", "null"},
       }) {
    EXPECT_EQ(c.event.name(), c.name);
    EXPECT_EQ(c.event.payload().dump(), c.payload) << c.name;
  }
}

TEST(DragMessages, ReadsEachKindWithItsPosition) {
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a refusal the
  // default message lets the remaining checks run.
  const auto read = [](const std::string& text) {
    const auto message = tessaly::shell::parse_drag_message(text);
    EXPECT_TRUE(message.has_value()) << text << ": " << (message ? "" : message.error());
    return message.value_or(tessaly::shell::DragMessage{});
  };
  const auto enter = read(R"({"drag":"enter","secret":"s","origin":"http://localhost:1430","x":15,"y":30})");
  EXPECT_EQ(enter.phase, DragPhase::enter);
  EXPECT_EQ(enter.secret, "s");
  EXPECT_EQ(enter.origin, "http://localhost:1430");
  EXPECT_EQ(enter.position, (tessaly::shell::Position{15, 30}));
  // An empty secret parses; refusing it is left to trusts.
  EXPECT_EQ(read(R"({"drag":"over","secret":"","origin":"o","x":-5,"y":0})").position,
            (tessaly::shell::Position{-5, 0}));
  // 1073741824 is 2^30, the largest distance from zero accepted on either side; the refusal cases
  // below go one further.
  EXPECT_EQ(read(R"({"drag":"drop","secret":"s","origin":"o","x":1073741824,"y":-1073741824})").phase,
            DragPhase::drop);
  // A leave needs no x or y, while the other kinds are refused without them.
  EXPECT_EQ(read(R"({"drag":"leave","secret":"s","origin":"o"})").phase, DragPhase::leave);
}

TEST(DragMessages, RefusesWhatIsNoneWithAReason) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // The first row is valid JSON but does not start with the drag key, so it counts as no drag
  // message at all; the cut-off second row does start with it and gets the JSON error. A missing
  // coordinate reads the same as a fractional or quoted one. The last x is 2^64 - 1, which would
  // turn into -1, a value in range, if it were converted to a signed 64-bit integer before the
  // check.
  for (const Case& c : std::vector<Case>{
           {R"({"secret":"s","drag":"enter","origin":"o","x":1,"y":1})", "no drag message"},
           {R"({"drag":"enter",)", "the drag message is not a JSON object"},
           {R"({"drag":"enter","origin":"o","x":1,"y":1})", "the drag message lacks its kind, secret or origin"},
           {R"({"drag":1,"secret":"s","origin":"o"})", "the drag message lacks its kind, secret or origin"},
           {R"({"drag":"Enter","secret":"s","origin":"o","x":1,"y":1})", "no drag is called \"Enter\""},
           {R"({"drag":"over","secret":"s","origin":"o","y":1})", "the drag message's x is not a whole number"},
           {R"({"drag":"over","secret":"s","origin":"o","x":1.5,"y":1})", "the drag message's x is not a whole number"},
           {R"({"drag":"over","secret":"s","origin":"o","x":"1","y":1})", "the drag message's x is not a whole number"},
           {R"({"drag":"drop","secret":"s","origin":"o","x":1})", "the drag message's y is not a whole number"},
           {R"({"drag":"over","secret":"s","origin":"o","x":1073741825,"y":1})", "the drag message's x is out of range"},
           {R"({"drag":"over","secret":"s","origin":"o","x":1,"y":-1073741825})", "the drag message's y is out of range"},
           {R"({"drag":"over","secret":"s","origin":"o","x":18446744073709551615,"y":1})",
            "the drag message's x is out of range"},
       }) {
    const auto message = tessaly::shell::parse_drag_message(c.text);
    // Stops here if the text was accepted, since there is then no error to read below.
    ASSERT_FALSE(message.has_value()) << c.text;
    EXPECT_EQ(message.error(), c.reason) << c.text;
  }
}

// A drag message is held to the rules of a call: this launch's secret, the
// top-level frame, the UI's origin as the web view and the script see it, a
// window the policy grants.
TEST(DragMessages, AreTrustedOnlyWhereACallWouldBe) {
  const tessaly::AccessPolicy policy = tessaly::default_access_policy();
  const tessaly::Url ui = *tessaly::parse_http_url("http://localhost:1430/");
  const tessaly::shell::PageBridge bridge{policy, ui, &tessaly::dispatch_command};
  struct Case {
    const char* what;
    const char* label;
    const char* page;
    bool top_frame;
    std::string secret;
    const char* origin;
    bool trusted;
  };
  const std::string good = bridge.secret();
  // The port row changes page and origin together: they agree with each other on 1431, and only
  // the comparison with the UI's 1430 can refuse them.
  for (const Case& c : std::vector<Case>{
           {"the UI's page", "main", "http://localhost:1430/index.html", true, good, "http://localhost:1430", true},
           {"another secret", "main", "http://localhost:1430/index.html", true, std::string(64, '0'),
            "http://localhost:1430", false},
           {"no secret", "main", "http://localhost:1430/index.html", true, "", "http://localhost:1430", false},
           {"a frame", "main", "http://localhost:1430/index.html", false, good, "http://localhost:1430", false},
           {"a foreign page", "main", "https://example.com/", true, good, "http://localhost:1430", false},
           {"a foreign script origin", "main", "http://localhost:1430/", true, good, "https://example.com", false},
           {"another port", "main", "http://localhost:1431/", true, good, "http://localhost:1431", false},
           {"a window the policy does not name", "other", "http://localhost:1430/", true, good,
            "http://localhost:1430", false},
       }) {
    // The facts describe where the message came from; secret and origin are passed separately, as
    // the message itself states them.
    const tessaly::shell::MessageFacts facts{.window_label = c.label, .page_url = c.page, .from_top_frame = c.top_frame};
    EXPECT_EQ(bridge.trusts(facts, c.secret, c.origin), c.trusted) << c.what;
  }
}

}  // namespace
