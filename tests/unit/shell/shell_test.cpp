#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "shell/services/event_service.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/services/paths/path_rules.hpp"
#include "shell/services/navigation_rule.hpp"
#include "shell/services/window_services.hpp"

namespace {

using tessaly::CommandCall;
using tessaly::CommandResult;
using tessaly::Json;
using tessaly::shell::CallSource;
using tessaly::shell::PageCallRouter;

CommandResult fail(const std::string& text) { return std::unexpected(text); }

// --- messages from the bridge script ----------------------------------------------

TEST(PageMessage, CarriesCallNumberAndJsonArgumentsOrBytes) {
  auto json = tessaly::shell::parse_page_message(
      R"({"secret":"s","origin":"http://localhost:1430","call":7,"name":"execute_scan","json":"{\"workspacePath\":\"/w\"}"})");
  ASSERT_TRUE(json) << json.error().reason;
  EXPECT_EQ(json->call_id, 7u);
  EXPECT_EQ(json->secret, "s");
  EXPECT_EQ(json->origin, "http://localhost:1430");
  EXPECT_EQ(json->call.name, "execute_scan");
  EXPECT_EQ(std::get<Json>(json->call.payload), Json::parse(R"({"workspacePath":"/w"})"));

  auto bytes = tessaly::shell::parse_page_message(
      R"({"secret":"s","origin":"o","call":1,"name":"n","bytes":[0,1,255]})");
  ASSERT_TRUE(bytes) << bytes.error().reason;
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->call.payload),
            (std::vector<std::uint8_t>{0, 1, 255}));
}

TEST(PageMessage, RefusesMalformedMessagesKeepingTheCallNumberWhenItCan) {
  for (const char* text : {
           R"(not json)",
           R"(["secret","origin","name"])",
           R"({"secret":"s","origin":"o","name":"n","json":"{}"})",
           R"({"secret":"s","origin":"o","call":-1,"name":"n","json":"{}"})",
           R"({"secret":"s","origin":"o","call":"1","name":"n","json":"{}"})",
       }) {
    const auto parsed = tessaly::shell::parse_page_message(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().call_id, std::nullopt) << text;
  }
  for (const char* text : {
           R"({"origin":"o","call":3,"name":"n","json":"{}"})",
           R"({"secret":"s","origin":"o","call":3,"name":5,"json":"{}"})",
           R"({"secret":"s","origin":"o","call":3,"name":"n"})",
           R"({"secret":"s","origin":"o","call":3,"name":"n","json":"{}","bytes":[]})",
           R"({"secret":"s","origin":"o","call":3,"name":"n","json":"{oops"})",
           R"({"secret":"s","origin":"o","call":3,"name":"n","bytes":[256]})",
           R"({"secret":"s","origin":"o","call":3,"name":"n","bytes":[-1]})",
           R"({"secret":"s","origin":"o","call":3,"name":"n","bytes":"AAEC"})",
       }) {
    const auto parsed = tessaly::shell::parse_page_message(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().call_id, 3u) << text;
  }
}

TEST(EncodeAnswer, WrapsValueOrErrorWithTheCallNumber) {
  using tessaly::shell::encode_answer;
  EXPECT_EQ(encode_answer(1, Json{{"a", 1}, {"b", nullptr}}),
            R"({"call":1,"ok":true,"value":{"a":1,"b":null}})");
  EXPECT_EQ(encode_answer(2, Json(nullptr)), R"({"call":2,"ok":true,"value":null})");
  EXPECT_EQ(encode_answer(3, fail("Scan error: \"x\"\n")),
            R"({"call":3,"ok":false,"error":"Scan error: \"x\"\n"})");
  EXPECT_EQ(encode_answer(std::nullopt, fail("the message is not a JSON object")),
            R"({"call":null,"ok":false,"error":"the message is not a JSON object"})");
  // Bad UTF-8 in a text never stops the answer.
  EXPECT_EQ(encode_answer(4, fail("bad \xff byte")),
            "{\"call\":4,\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
  // A captured error text: its prefix, then the child's text as decoded.
  EXPECT_EQ(encode_answer(5, tessaly::CommandAnswer(std::unexpect, "Scan error: ",
                                                    tessaly::text::CheckedText::decode("\"no\"\n\xff"))),
            "{\"call\":5,\"ok\":false,\"error\":\"Scan error: \\\"no\\\"\\n\xEF\xBF\xBD\"}");
}

TEST(LaunchSecret, IsNewEachTimeAndHexadecimal) {
  const std::string a = tessaly::shell::make_launch_secret();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, tessaly::shell::make_launch_secret());
}

// --- the bridge's host end ----------------------------------------------------------

class Bridge : public testing::Test {
 protected:
  // Delivers one message text; returns every answer text sent for it.
  std::vector<std::string> deliver(const std::string& text, bool top_frame = true,
                                   const char* page = "http://localhost:1430/index.html") {
    std::vector<std::string> answers;
    const tessaly::shell::MessageFacts facts{
        .window_label = "main", .page_url = page, .from_top_frame = top_frame};
    bridge_.deliver(text, facts, services_,
                    [&](std::string answer) { answers.push_back(std::move(answer)); });
    return answers;
  }

  std::string message(const std::string& secret, int call, const char* name,
                      const char* origin = "http://localhost:1430") const {
    return Json{{"secret", secret}, {"origin", origin}, {"call", call}, {"name", name}, {"json", "{}"}}
        .dump();
  }

  tessaly::AccessPolicy policy_ = tessaly::default_access_policy();
  tessaly::Url ui_ = *tessaly::parse_http_url("http://localhost:1430/");
  tessaly::shell::PageBridge bridge_{policy_, ui_, &tessaly::dispatch_command};
  tessaly::shell::ServiceTable services_ = {
      {"window.minimize", [](const CommandCall&) -> CommandResult { return Json("minimized"); }}};
};

TEST_F(Bridge, AnswersEachMessageOnceWithItsCallNumber) {
  const auto telemetry = deliver(message(bridge_.secret(), 41, "get_engine_telemetry"));
  ASSERT_EQ(telemetry.size(), 1u);
  const Json answer = Json::parse(telemetry[0]);
  EXPECT_EQ(answer["call"], 41);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["value"]["version"], "0.2.0-sovereign");

  EXPECT_EQ(deliver(message(bridge_.secret(), 42, "window.minimize")),
            std::vector<std::string>{R"({"call":42,"ok":true,"value":"minimized"})"});
  EXPECT_EQ(deliver(message(bridge_.secret(), 43, "no_such_command")),
            std::vector<std::string>{R"({"call":43,"ok":false,"error":"Command no_such_command not found"})"});
  EXPECT_EQ(deliver("{oops"),
            std::vector<std::string>{R"({"call":null,"ok":false,"error":"the message is not a JSON object"})"});
}

// A transport that carries texts as they are gets each text success so, and
// each failure with a captured text (an engine's standard error behind its
// prefix); everything else goes as answer texts.
TEST_F(Bridge, HandsTextSuccessesAndCapturedErrorsToATextSenderWhenThereIsOne) {
  services_["window.minimize"] = [](const CommandCall&) -> CommandResult { return Json("min\"imized\n"); };
  services_["window.maximize"] = [](const CommandCall&) -> CommandResult { return Json("bad \xff byte"); };
  services_["window.unmaximize"] = [](const CommandCall&) -> CommandResult { return Json(7); };
  // Commands that answer as a scan does: a report, or an engine's error.
  const tessaly::shell::PageBridge bridge(policy_, ui_, [](const CommandCall& call, const tessaly::Reply& reply) {
    if (call.name == "execute_scan") {
      reply(tessaly::text::CheckedText::decode("{\"report\": \"\xF0\x9F\x98\x80\"}\n"));
    } else if (call.name == "execute_clean") {
      reply(std::unexpected(tessaly::CommandError("Scan error: ", tessaly::text::CheckedText::decode("no \xff node\n"))));
    } else {
      return tessaly::dispatch_command(call, reply);
    }
    return true;
  });
  using Sent = std::pair<std::vector<std::string>, std::vector<std::string>>;
  const auto run = [&](const char* name) {
    Sent sent;
    const tessaly::shell::MessageFacts facts{
        .window_label = "main", .page_url = "http://localhost:1430/", .from_top_frame = true};
    bridge.deliver(message(bridge.secret(), 5, name), facts, services_,
                   [&](std::string answer) { sent.first.push_back(std::move(answer)); },
                   [&](tessaly::shell::TextAnswer answer) {
                     sent.second.push_back((answer.ok ? "ok " : "error ") + std::move(answer.text).join());
                   });
    return sent;
  };
  EXPECT_EQ(run("window.minimize"), (Sent{{}, {"ok min\"imized\n"}}));
  EXPECT_EQ(run("window.maximize"),
            (Sent{{"{\"call\":5,\"ok\":true,\"value\":\"bad \xEF\xBF\xBD byte\"}"}, {}}));
  EXPECT_EQ(run("window.unmaximize"), (Sent{{R"({"call":5,"ok":true,"value":7})"}, {}}));
  EXPECT_EQ(run("execute_scan"), (Sent{{}, {"ok {\"report\": \"\xF0\x9F\x98\x80\"}\n"}}));
  EXPECT_EQ(run("execute_clean"), (Sent{{}, {"error Scan error: no \xEF\xBF\xBD node\n"}}));
  EXPECT_EQ(run("no_such_command"),
            (Sent{{R"({"call":5,"ok":false,"error":"Command no_such_command not found"})"}, {}}));
}

TEST_F(Bridge, RefusesWithoutTheSecretTheTopFrameOrTheUiOrigin) {
  const auto refused = [](std::string call) {
    return std::vector<std::string>{"{\"call\":" + call +
                                    R"(,"ok":false,"error":"Command get_engine_telemetry not allowed by ACL"})"};
  };
  const auto refused_call = [&](int call) { return refused(std::to_string(call)); };
  // Without the secret the answer names no call: the number is whoever
  // posted it's, and could be one the bridge script waits on.
  EXPECT_EQ(deliver(message("guessed", 1, "get_engine_telemetry")), refused("null"));
  EXPECT_EQ(deliver(message(bridge_.secret(), 2, "get_engine_telemetry"), /*top_frame=*/false),
            refused_call(2));
  EXPECT_EQ(deliver(message(bridge_.secret(), 3, "get_engine_telemetry"), true,
                    "http://localhost:1431/index.html"),
            refused_call(3));
  EXPECT_EQ(deliver(message(bridge_.secret(), 4, "get_engine_telemetry", "null")), refused_call(4));

  // A malformed message keeps its number only with the secret.
  EXPECT_EQ(deliver(R"({"call":5,"ok":true})"),
            std::vector<std::string>{
                R"({"call":null,"ok":false,"error":"the message lacks its secret, origin or name"})"});
  EXPECT_EQ(deliver(R"({"call":6,"secret":"guessed","origin":"o","name":"n"})"),
            std::vector<std::string>{R"({"call":null,"ok":false,"error":"the message needs either json or bytes"})"});
  EXPECT_EQ(deliver(R"({"call":7,"secret":")" + bridge_.secret() + R"(","origin":"o","name":"n"})"),
            std::vector<std::string>{R"({"call":7,"ok":false,"error":"the message needs either json or bytes"})"});
}

// --- routing --------------------------------------------------------------------

class Routing : public testing::Test {
 protected:
  // Answers one call; records what reached the command handler and the services.
  std::vector<CommandResult> route(const CallSource& source, std::string name,
                                   Json args = Json::object()) {
    const PageCallRouter router{
        .policy = &policy_,
        .ui_origin = "http://localhost:1430",
        .commands =
            [this](const CommandCall& call, const tessaly::Reply& reply) {
              commands_seen_.push_back(call.name);
              if (call.name != "get_engine_telemetry") return false;
              reply(Json("telemetry"));
              return true;
            },
        .services = &services_,
    };
    std::vector<CommandResult> answers;
    tessaly::shell::route_page_call(
        router, source, CommandCall{.name = std::move(name), .payload = std::move(args)},
        [&](tessaly::CommandAnswer result) { answers.push_back(tessaly::to_result(result)); });
    return answers;
  }

  static CallSource trusted() {
    return CallSource{.window_label = "main",
                      .page_url = "http://localhost:1430/index.html",
                      .from_bridge_script = true,
                      .script_origin = "http://localhost:1430"};
  }

  tessaly::AccessPolicy policy_ = tessaly::default_access_policy();
  std::vector<std::string> commands_seen_;
  std::vector<std::string> services_seen_;
  tessaly::shell::ServiceTable services_ = {
      {"window.minimize",
       [this](const CommandCall& call) -> CommandResult {
         services_seen_.push_back(call.name);
         return Json(nullptr);
       }},
      {"opener.open_url",
       [this](const CommandCall& call) -> CommandResult {
         services_seen_.push_back(std::get<Json>(call.payload)["url"].get<std::string>());
         return Json(nullptr);
       }},
      // Refused by the grant table whatever the shell provides.
      {"window.set_size",
       [this](const CommandCall& call) -> CommandResult {
         services_seen_.push_back(call.name);
         return Json(nullptr);
       }},
  };
};

TEST_F(Routing, TrustedPageReachesCommandsAndGrantedOperations) {
  EXPECT_EQ(route(trusted(), "get_engine_telemetry"), std::vector{CommandResult(Json("telemetry"))});
  EXPECT_EQ(route(trusted(), "window.minimize"), std::vector{CommandResult(Json(nullptr))});
  EXPECT_EQ(route(trusted(), "opener.open_url", {{"url", "mailto:a@example.com"}}),
            std::vector{CommandResult(Json(nullptr))});
  EXPECT_EQ(commands_seen_, std::vector<std::string>{"get_engine_telemetry"});
  EXPECT_EQ(services_seen_, (std::vector<std::string>{"window.minimize", "mailto:a@example.com"}));
}

// A command may be answered after the call has been routed (a worker runs
// it): once, whenever that is; and a handler that drops the reply unanswered
// gets an error answered for it when the reply's last copy goes.
TEST_F(Routing, ACommandIsAnsweredOnceWhenItsHandlerAnswersLater) {
  tessaly::Reply kept;
  std::vector<CommandResult> answers;
  const PageCallRouter router{
      .policy = &policy_,
      .ui_origin = "http://localhost:1430",
      .commands =
          [&](const CommandCall& call, const tessaly::Reply& reply) {
            if (call.name == "execute_scan") kept = reply;
            return true;  // "select_folder" is taken and its reply dropped
          },
      .services = &services_,
  };
  const auto record = [&](tessaly::CommandAnswer result) { answers.push_back(tessaly::to_result(result)); };
  tessaly::shell::route_page_call(router, trusted(), CommandCall{.name = "execute_scan"}, record);
  EXPECT_TRUE(answers.empty()) << "not answered before the handler answers";
  kept(Json("report"));
  kept(Json("a second answer"));
  EXPECT_EQ(answers, std::vector{CommandResult(Json("report"))});
  kept = nullptr;
  EXPECT_EQ(answers.size(), 1u) << "an answered call gets nothing more when its reply goes";

  answers.clear();
  tessaly::shell::route_page_call(router, trusted(), CommandCall{.name = "select_folder"}, record);
  EXPECT_EQ(answers, std::vector{fail("Command select_folder was not answered")});
}

TEST_F(Routing, UnknownNamesAreNotFound) {
  EXPECT_EQ(route(trusted(), "Get_engine_telemetry"),
            std::vector{fail("Command Get_engine_telemetry not found")});
  // Granted, but this shell does not provide it.
  EXPECT_EQ(route(trusted(), "window.title"), std::vector{fail("Command window.title not found")});
  // Service names never reach the command handler.
  EXPECT_EQ(commands_seen_, std::vector<std::string>{"Get_engine_telemetry"});
}

TEST_F(Routing, GrantTableAndUrlScopeRefuse) {
  EXPECT_EQ(route(trusted(), "window.set_size", {{"width", 1}}),
            std::vector{fail("Command window.set_size not allowed by ACL")});
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x",
                          "ftp://example.com/", " https://example.com/",
                          // The scope refuses before the text is looked at.
                          "file:///etc/passwd\n", "javascript:alert(1)\u2028"}) {
    EXPECT_EQ(route(trusted(), "opener.open_url", {{"url", url}}),
              std::vector{fail("Command opener.open_url not allowed by ACL")})
        << url;
  }
  EXPECT_EQ(route(trusted(), "opener.open_url", {{"url", 5}}),
            std::vector{fail("invalid args `url` for command `opener.open_url`: invalid type: "
                             "integer `5`, expected a string")});
  EXPECT_TRUE(services_seen_.empty());
}

TEST_F(Routing, UntrustedSourcesAreRefusedBeforeAnythingRuns) {
  struct Case {
    const char* why;
    CallSource source;
  };
  std::vector<Case> cases;
  const auto variant = [&](const char* why, auto change) {
    CallSource source = trusted();
    change(source);
    cases.push_back({why, source});
  };
  variant("no secret", [](CallSource& s) { s.from_bridge_script = false; });
  variant("another port", [](CallSource& s) { s.page_url = "http://localhost:1431/index.html"; });
  variant("another host", [](CallSource& s) { s.page_url = "http://127.0.0.1:1430/index.html"; });
  variant("another scheme", [](CallSource& s) { s.page_url = "https://localhost:1430/"; });
  variant("user info", [](CallSource& s) { s.page_url = "http://localhost:1430@evil.example/"; });
  variant("no page", [](CallSource& s) { s.page_url = ""; });
  variant("script elsewhere", [](CallSource& s) { s.script_origin = "http://localhost:1431"; });
  variant("opaque script origin", [](CallSource& s) { s.script_origin = "null"; });
  variant("another window", [](CallSource& s) { s.window_label = "main2"; });

  for (const Case& c : cases) {
    for (const char* name : {"get_engine_telemetry", "execute_scan", "cancel_engine_run", "window.minimize",
                             "opener.open_url", "no_such_command"}) {
      EXPECT_EQ(route(c.source, name, {{"url", "https://example.com/"}}),
                std::vector{fail(std::string("Command ") + name + " not allowed by ACL")})
          << c.why << ": " << name;
    }
  }
  EXPECT_TRUE(commands_seen_.empty());
  EXPECT_TRUE(services_seen_.empty());
}

// What counts as the UI's own page is the policy's to decide: with pages of
// other origins let in, the bridge script's calls from them run; a call
// without the bridge script's secret is refused whatever the policy says.
TEST_F(Routing, ThePolicysLocalContentFlagDecidesForPagesOfOtherOrigins) {
  CallSource elsewhere = trusted();
  elsewhere.page_url = "http://localhost:1431/index.html";
  elsewhere.script_origin = "http://localhost:1431";
  EXPECT_EQ(route(elsewhere, "window.minimize"), std::vector{fail("Command window.minimize not allowed by ACL")});

  policy_.local_content_only = false;
  EXPECT_EQ(route(elsewhere, "window.minimize"), std::vector{CommandResult(Json(nullptr))});
  EXPECT_EQ(route(elsewhere, "get_engine_telemetry"), std::vector{CommandResult(Json("telemetry"))});
  CallSource no_secret = elsewhere;
  no_secret.from_bridge_script = false;
  EXPECT_EQ(route(no_secret, "window.minimize"), std::vector{fail("Command window.minimize not allowed by ACL")});
  CallSource other_window = elsewhere;
  other_window.window_label = "main2";
  EXPECT_EQ(route(other_window, "get_engine_telemetry"),
            std::vector{fail("Command get_engine_telemetry not allowed by ACL")});
}

TEST_F(Routing, AppAndPathOperationsGoThroughTheAccessCheck) {
  const tessaly::ApplicationContext context = tessaly::build_application_context(nullptr);
  tessaly::shell::add_context_services(services_, context);
  CallSource other_window = trusted();
  other_window.window_label = "settings";
  CallSource foreign_page = trusted();
  foreign_page.page_url = "http://localhost:1431/";
  for (const auto& [name, args, answer] : std::vector<std::tuple<std::string, Json, Json>>{
           {"app.name", Json::object(), Json(context.identity.product_name)},
           {"app.identifier", Json::object(), Json(context.identity.identifier)},
           {"path.join", {{"paths", {"a", "b"}}}, Json(tessaly::shell::join_paths(
                                                     std::vector<std::string>{"a", "b"},
                                                     tessaly::shell::native_path_style()))},
           {"path.is_absolute", {{"path", "x"}}, Json(false)},
       }) {
    EXPECT_EQ(route(trusted(), name, args), std::vector{CommandResult(answer)}) << name;
    for (const CallSource& source : {other_window, foreign_page}) {
      EXPECT_EQ(route(source, name, args), std::vector{fail("Command " + name + " not allowed by ACL")})
          << name;
    }
  }
  // Provided by the shell but not granted: the grant table refuses it.
  services_["path.exists"] = services_.at("path.is_absolute");
  EXPECT_EQ(route(trusted(), "path.exists", {{"path", "/"}}),
            std::vector{fail("Command path.exists not allowed by ACL")});
  EXPECT_TRUE(commands_seen_.empty());
}

TEST_F(Routing, EveryCallIsAnsweredExactlyOnceWhateverTheHandlerDoes) {
  services_["window.minimize"] = [](const CommandCall&) -> CommandResult {
    throw std::runtime_error("no window");
  };
  EXPECT_EQ(route(trusted(), "window.minimize"), std::vector{fail("no window")});

  struct Case {
    const char* what;
    tessaly::shell::CommandHandler handler;
    std::vector<CommandResult> answers;
  };
  for (const Case& c : std::vector<Case>{
           {"throws something that is not an exception",
            [](const CommandCall&, const tessaly::Reply&) -> bool { throw 42; },
            {fail("Command get_engine_telemetry failed")}},
           {"throws after answering",
            [](const CommandCall&, const tessaly::Reply& reply) -> bool {
              reply(Json("first"));
              throw std::runtime_error("late");
            },
            {Json("first")}},
           {"answers twice",
            [](const CommandCall&, const tessaly::Reply& reply) {
              reply(Json("first"));
              reply(Json("second"));
              return true;
            },
            {Json("first")}},
           {"claims the call without answering",
            [](const CommandCall&, const tessaly::Reply&) { return true; },
            {fail("Command get_engine_telemetry was not answered")}},
       }) {
    const PageCallRouter router{.policy = &policy_,
                                .ui_origin = "http://localhost:1430",
                                .commands = c.handler,
                                .services = &services_};
    std::vector<CommandResult> answers;
    tessaly::shell::route_page_call(router, trusted(), CommandCall{.name = "get_engine_telemetry"},
                                    [&](tessaly::CommandAnswer result) { answers.push_back(tessaly::to_result(result)); });
    EXPECT_EQ(answers, c.answers) << c.what;
  }
}


// --- the shell's operations -----------------------------------------------------------

// Records what the operations asked of the window and the desktop.
class FakeWindow final : public tessaly::shell::NativeWindow {
 public:
  std::expected<void, std::string> start_dragging() override {
    done.push_back("drag");
    if (!button_held) return std::unexpected(std::string("no mouse button is held down on the window"));
    return {};
  }
  void minimize() override { done.push_back("minimize"); }
  void maximize() override { done.push_back("maximize"); maximized = true; }
  void unmaximize() override { done.push_back("unmaximize"); maximized = false; }
  void close() override { done.push_back("close"); }
  void set_focus() override { done.push_back("focus"); }
  bool is_maximized() const override { return maximized; }
  std::string title() const override { return "A title"; }
  tessaly::shell::WindowState state() const override { return window_state; }
  double scale_factor() const override { return 1.5; }
  tessaly::shell::Bounds inner_bounds() const override { return {{10, 20}, {300, 200}}; }
  tessaly::shell::Bounds outer_bounds() const override { return {{5, 15}, {310, 210}}; }
  tessaly::Theme theme() const override { return tessaly::Theme::dark; }
  std::vector<tessaly::shell::MonitorInfo> monitors() const override { return screens; }
  std::optional<tessaly::shell::MonitorInfo> current_monitor() const override {
    if (screens.empty()) return std::nullopt;
    return screens.front();
  }
  std::optional<tessaly::shell::MonitorInfo> primary_monitor() const override { return std::nullopt; }
  tessaly::shell::Position cursor_position() const override { return {-7, 8}; }
  tessaly::shell::Bounds web_view_area() const override { return {{0, 0}, {300, 200}}; }
  void toggle_devtools() override { done.push_back("devtools"); }

  tessaly::shell::WindowState window_state;
  std::vector<tessaly::shell::MonitorInfo> screens;
  bool button_held = true;
  bool maximized = false;
  std::vector<std::string> done;
};

class FakeOpener final : public tessaly::shell::LinkOpener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override {
    done.push_back("open " + url);
    return {};
  }
  std::expected<void, std::string> reveal_item_in_dir(const std::string& path) override {
    done.push_back("reveal " + path);
    if (path.empty() || path[0] != '/') return std::unexpected("not an absolute path: " + path);
    return {};
  }
  std::vector<std::string> done;
};

CommandResult call_service(const tessaly::shell::ServiceTable& table, const std::string& name,
                           Json args = Json::object()) {
  const auto operation = table.find(name);
  if (operation == table.end()) return fail("absent");
  return operation->second(CommandCall{.name = name, .payload = std::move(args)});
}

TEST(WindowServices, EachControlReachesTheWindow) {
  struct Case {
    const char* name;
    bool maximized_before;
    std::vector<std::string> done;
  };
  for (const Case& c : std::vector<Case>{
           {"window.start_dragging", false, {"drag"}},
           {"window.minimize", false, {"minimize"}},
           {"window.maximize", false, {"maximize"}},
           {"window.unmaximize", true, {"unmaximize"}},
           {"window.toggle_maximize", false, {"maximize"}},
           {"window.toggle_maximize", true, {"unmaximize"}},
           {"window.internal_toggle_maximize", false, {"maximize"}},
           {"window.internal_toggle_maximize", true, {"unmaximize"}},
           {"window.close", false, {"close"}},
           {"window.set_focus", false, {"focus"}},
       }) {
    FakeWindow window;
    window.maximized = c.maximized_before;
    const auto table = tessaly::shell::window_services(window, nullptr);
    EXPECT_EQ(call_service(table, c.name), CommandResult(Json(nullptr))) << c.name;
    EXPECT_EQ(window.done, c.done) << c.name;
  }
}

TEST(WindowServices, FailuresBecomeTheAnswer) {
  FakeWindow window;
  window.button_held = false;
  FakeOpener opener;
  const auto table = tessaly::shell::window_services(window, &opener);
  EXPECT_EQ(call_service(table, "window.start_dragging"),
            fail("no mouse button is held down on the window"));
  EXPECT_EQ(call_service(table, "opener.reveal_item_in_dir", {{"path", "relative"}}),
            fail("not an absolute path: relative"));
  EXPECT_EQ(call_service(table, "opener.reveal_item_in_dir", Json::object()),
            fail("invalid args `path` for command `opener.reveal_item_in_dir`: command "
                 "opener.reveal_item_in_dir missing required key path"));
  EXPECT_EQ(call_service(table, "opener.open_url", {{"url", nullptr}}),
            fail("invalid args `url` for command `opener.open_url`: invalid type: null, expected a string"));
  EXPECT_EQ(opener.done, std::vector<std::string>{"reveal relative"});
}

TEST(WindowServices, NulInsideAUrlOrPathNeverReachesTheDesktop) {
  using namespace std::string_literals;
  FakeWindow window;
  FakeOpener opener;
  const auto table = tessaly::shell::window_services(window, &opener);
  struct Case {
    const char* name;
    const char* key;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"opener.open_url", "url", "https://example.com/\0file:///etc/passwd"s},
           {"opener.open_url", "url", "\0"s},
           {"opener.reveal_item_in_dir", "path", "/x/plain\0/../../etc/shadow"s},
           {"opener.reveal_item_in_dir", "path", "/x/\0"s},
       }) {
    EXPECT_EQ(call_service(table, c.name, {{c.key, c.text}}),
              fail(std::string("invalid args `") + c.key + "` for command `" + c.name +
                   "`: a NUL character cannot be passed on"))
        << c.name;
  }
  EXPECT_TRUE(opener.done.empty());
}

// A handler may cut a URL at a control character or a space, or read a new
// line as the start of another argument; a mail program may attach a local
// file a mailto: link names. None of them reaches the desktop.
TEST(WindowServices, UrlsAHandlerWouldReadOtherwiseAreRefused) {
  using namespace std::string_literals;
  FakeWindow window;
  FakeOpener opener;
  const auto table = tessaly::shell::window_services(window, &opener);
  const std::string control = "the URL holds the control character ";
  const std::string space = "the URL holds the space character ";
  const std::string encode = ", which cannot be passed on; percent-encode it";
  const std::string attach = "a mailto: URL cannot ask for a file to be attached (parameter `";
  struct Case {
    std::string url, reason;
  };
  for (const Case& c : std::vector<Case>{
           {"https://example.com/\r\nHost: evil", control + "U+000D, which cannot be passed on"},
           {"https://example.com/a\nb", control + "U+000A, which cannot be passed on"},
           {"https://example.com/\t", control + "U+0009, which cannot be passed on"},
           {"https://example.com/\v", control + "U+000B, which cannot be passed on"},
           {"https://example.com/\f", control + "U+000C, which cannot be passed on"},
           {"https://example.com/\x01", control + "U+0001, which cannot be passed on"},
           {"https://example.com/\x7f", control + "U+007F, which cannot be passed on"},
           {"https://example.com/\u0085x", control + "U+0085, which cannot be passed on"},
           {"https://example.com/\u009f", control + "U+009F, which cannot be passed on"},
           {"https://example.com/a b", space + "U+0020" + encode},
           {"https://example.com/ ", space + "U+0020" + encode},
           {"tel:+1\u00a0555", space + "U+00A0" + encode},
           {"https://example.com/\u2028file:///etc/passwd", space + "U+2028" + encode},
           {"https://example.com/\u2029", space + "U+2029" + encode},
           {"https://example.com/\u3000", space + "U+3000" + encode},
           {"https://example.com/\u200b", space + "U+200B" + encode},
           {"https://example.com/\ufeff", space + "U+FEFF" + encode},
           {"mailto:a@example.com?attach=/etc/passwd", attach + "attach`)"},
           {"mailto:a@example.com?subject=hi&ATTACHMENT=~/.ssh/id_rsa", attach + "ATTACHMENT`)"},
           {"MailTo:a@example.com?body=x;Attach=/etc/passwd", attach + "Attach`)"},
           {"mailto:?%61ttach=/etc/passwd", attach + "%61ttach`)"},
           {"mailto:a@example.com?%2561%74tachment=%2Fetc%2Fpasswd", attach + "%2561%74tachment`)"},
           {"mailto:a@example.com?subject=x&attach", attach + "attach`)"},
           {"mailto:a@example.com?subject=x#&attach=/etc/passwd", attach + "attach`)"},
       }) {
    EXPECT_EQ(call_service(table, "opener.open_url", {{"url", c.url}}),
              fail("invalid args `url` for command `opener.open_url`: " + c.reason))
        << c.url;
  }
  EXPECT_TRUE(opener.done.empty());

  // What only looks like them is passed on as it is.
  const std::vector<std::string> fine = {
      "https://example.com/a%20b?q=%0A#%E2%80%A8",
      "https://example.com/?attach=/etc/passwd",
      "mailto:attach@example.com?subject=attach%3Dx&body=attachment",
      "mailto:a@example.com?attachments=1&xattach=2",
      "https://example.com/\u00e9\u4e2d",
  };
  for (const std::string& url : fine) {
    EXPECT_EQ(call_service(table, "opener.open_url", {{"url", url}}), CommandResult(Json(nullptr))) << url;
  }
  EXPECT_EQ(opener.done.size(), fine.size());
}

// A navigation the window refuses reaches the opener only as a page's own
// call to open the URL would: from the main window, while it shows the UI,
// for a URL in the scope that the opener's checks pass.
TEST(OpenOutside, GoesThroughTheAccessCheckAndTheOpenersChecks) {
  FakeWindow window;
  FakeOpener opener;
  const auto table = tessaly::shell::window_services(window, &opener);
  const tessaly::AccessPolicy policy = tessaly::default_access_policy();
  const auto from = [&](std::string_view label, std::string_view page) {
    return tessaly::shell::NavigationSource{.window_label = label,
                                            .page_url = page,
                                            .ui_origin = "http://localhost:1430",
                                            .policy = &policy,
                                            .services = &table};
  };
  const auto ui = from("main", "http://localhost:1430/index.html");
  EXPECT_TRUE(tessaly::shell::open_outside(ui, "https://example.com/a?b#c").has_value());
  EXPECT_EQ(opener.done, std::vector<std::string>{"open https://example.com/a?b#c"});
  opener.done.clear();

  const std::string refused = "Command opener.open_url not allowed by ACL";
  struct Case {
    tessaly::shell::NavigationSource source;
    const char* url;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {from("other", "http://localhost:1430/index.html"), "https://example.com/", refused},
           {from("main", "tessaly://localhost/__tessaly/waiting"), "https://example.com/", refused},
           {from("main", "https://example.com/"), "https://example.com/", refused},
           {ui, "ftp://example.com/", refused},
           {ui, "https://example.com/a\nb",
            "invalid args `url` for command `opener.open_url`: the URL holds the control character U+000A, "
            "which cannot be passed on"},
       }) {
    EXPECT_EQ(tessaly::shell::open_outside(c.source, c.url), std::unexpected(c.error)) << c.url;
  }
  EXPECT_TRUE(opener.done.empty());

  const auto no_opener = tessaly::shell::window_services(window, nullptr);
  auto without = ui;
  without.services = &no_opener;
  EXPECT_EQ(tessaly::shell::open_outside(without, "https://example.com/"),
            std::unexpected(std::string("no link opener is registered")));
}

TEST(WindowServices, AfterCloseNoCallFromTheWindowRuns) {
  FakeWindow window;
  FakeOpener opener;
  const auto table = tessaly::shell::window_services(window, &opener);
  const tessaly::AccessPolicy policy = tessaly::default_access_policy();
  std::vector<std::string> commands_seen;
  const PageCallRouter router{
      .policy = &policy,
      .ui_origin = "http://localhost:1430",
      .commands =
          [&](const CommandCall& call, const tessaly::Reply& reply) {
            commands_seen.push_back(call.name);
            reply(Json(nullptr));
            return true;
          },
      .services = &table,
  };
  const CallSource trusted{.window_label = "main",
                           .page_url = "http://localhost:1430/index.html",
                           .from_bridge_script = true,
                           .script_origin = "http://localhost:1430"};
  const auto route = [&](const std::string& name, Json args = Json::object()) {
    std::vector<CommandResult> answers;
    tessaly::shell::route_page_call(router, trusted, CommandCall{.name = name, .payload = std::move(args)},
                                    [&](tessaly::CommandAnswer result) { answers.push_back(tessaly::to_result(result)); });
    return answers;
  };

  EXPECT_EQ(route("execute_scan"), std::vector{CommandResult(Json(nullptr))});
  EXPECT_FALSE(table.closing());
  // The close itself is answered; the window is asked to close once.
  EXPECT_EQ(route("window.close"), std::vector{CommandResult(Json(nullptr))});
  EXPECT_TRUE(table.closing());
  for (const char* name : {"execute_scan", "get_engine_telemetry", "window.minimize", "window.close",
                           "opener.open_url", "no_such_command"}) {
    EXPECT_EQ(route(name, {{"url", "https://example.com/"}}),
              std::vector{fail(std::string("Command ") + name + " not run: the window is closing")})
        << name;
  }
  EXPECT_EQ(commands_seen, std::vector<std::string>{"execute_scan"});
  EXPECT_EQ(window.done, std::vector<std::string>{"close"});
  EXPECT_TRUE(opener.done.empty());
  // Another window's table is not touched.
  EXPECT_FALSE(tessaly::shell::window_services(window, &opener).closing());
}

TEST(WindowServices, OpenerOperationsOnlyWithAnOpener) {
  FakeWindow window;
  FakeOpener opener;
  const auto with = tessaly::shell::window_services(window, &opener);
  EXPECT_EQ(call_service(with, "opener.open_url", {{"url", "https://example.com/"}}),
            CommandResult(Json(nullptr)));
  EXPECT_EQ(call_service(with, "opener.reveal_item_in_dir", {{"path", "/tmp"}, {"extra", 1}}),
            CommandResult(Json(nullptr)));
  EXPECT_EQ(opener.done, (std::vector<std::string>{"open https://example.com/", "reveal /tmp"}));

  const auto without = tessaly::shell::window_services(window, nullptr);
  EXPECT_FALSE(without.contains("opener.open_url"));
  EXPECT_FALSE(without.contains("opener.reveal_item_in_dir"));
}

}  // namespace

namespace {

using tessaly::shell::Bounds;
using tessaly::shell::MonitorInfo;

MonitorInfo monitor(std::string name, Bounds bounds, double scale = 1.0) {
  return MonitorInfo{.name = std::move(name), .bounds = bounds, .work_area = bounds, .scale_factor = scale};
}

tessaly::shell::ServiceTable query_table(FakeWindow& window) {
  tessaly::shell::ServiceTable table;
  tessaly::shell::add_window_queries(table, window, [] { return std::vector<std::string>{"main"}; });
  return table;
}

}  // namespace

TEST(WindowQueries, AnswersAreTheWindowsInPlainJson) {
  FakeWindow window;
  window.screens = {monitor("left", {{-1280, 0}, {1280, 1024}}), monitor("right", {{0, 0}, {1920, 1080}}, 2)};
  window.window_state.focused = true;
  window.window_state.always_on_top = true;
  const auto table = query_table(window);
  const auto left = Json::parse(R"({"name":"left","position":{"x":-1280,"y":0},"size":{"width":1280,"height":1024},
      "workArea":{"position":{"x":-1280,"y":0},"size":{"width":1280,"height":1024}},"scaleFactor":1.0})");
  const auto right = Json::parse(R"({"name":"right","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},
      "workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1080}},"scaleFactor":2.0})");
  struct Case {
    const char* name;
    Json args;
    CommandResult answer;
  };
  for (const Case& c : std::vector<Case>{
           {"window.title", Json::object(), Json("A title")},
           {"window.scale_factor", Json::object(), Json(1.5)},
           {"window.inner_position", Json::object(), Json::parse(R"({"x":10,"y":20})")},
           {"window.inner_size", Json::object(), Json::parse(R"({"width":300,"height":200})")},
           {"window.outer_position", Json::object(), Json::parse(R"({"x":5,"y":15})")},
           {"window.outer_size", Json::object(), Json::parse(R"({"width":310,"height":210})")},
           {"window.theme", Json::object(), Json("dark")},
           {"window.is_focused", Json::object(), Json(true)},
           {"window.is_always_on_top", Json::object(), Json(true)},
           {"window.is_fullscreen", Json::object(), Json(false)},
           {"window.cursor_position", Json::object(), Json::parse(R"({"x":-7,"y":8})")},
           {"window.current_monitor", Json::object(), left},
           {"window.primary_monitor", Json::object(), Json(nullptr)},
           // Left and top edges belong to a monitor, right and bottom ones do not.
           {"window.monitor_from_point", Json{{"x", 0}, {"y", 1079}}, right},
           {"window.monitor_from_point", Json{{"x", 1920}, {"y", 0}}, Json(nullptr)},
           {"window.monitor_from_point", Json{{"x", 0}, {"y", 1080}}, Json(nullptr)},
           {"window.monitor_from_point", Json{{"x", -1}, {"y", 5.9}}, left},
           {"window.monitor_from_point", Json{{"x", 1}},
            fail("invalid args `y` for command `window.monitor_from_point`: command "
                 "window.monitor_from_point missing required key y")},
           {"window.monitor_from_point", Json{{"x", "1"}, {"y", 1}},
            fail("invalid args `x` for command `window.monitor_from_point`: invalid type: string "
                 "\"1\", expected a number")},
           {"window.monitor_from_point", Json{{"x", 1e12}, {"y", 1}},
            fail("invalid args `x` for command `window.monitor_from_point`: the number is out of range")},
           {"window.activity_name", Json::object(), Json(nullptr)},
           {"window.get_all_windows", Json::object(), Json::parse(R"(["main"])")},
           {"webview.get_all_webviews", Json::object(), Json::parse(R"([{"label":"main","windowLabel":"main"}])")},
           {"webview.webview_size", Json::object(), Json::parse(R"({"width":300,"height":200})")},
       }) {
    EXPECT_EQ(call_service(table, c.name, c.args), c.answer) << c.name << " " << c.args.dump();
  }
  EXPECT_EQ(call_service(table, "webview.internal_toggle_devtools"), CommandResult(Json(nullptr)));
  EXPECT_EQ(window.done, std::vector<std::string>{"devtools"});
}

TEST(WindowQueries, NoMonitorsAnswerNullAndAnEmptyList) {
  FakeWindow window;
  const auto table = query_table(window);
  EXPECT_EQ(call_service(table, "window.current_monitor"), CommandResult(Json(nullptr)));
  EXPECT_EQ(call_service(table, "window.available_monitors"), CommandResult(Json::array()));
  EXPECT_EQ(call_service(table, "window.monitor_from_point", Json{{"x", 0}, {"y", 0}}),
            CommandResult(Json(nullptr)));
}

// The operations the shell builds for a window cover the grant table's
// window, web view, event, app and path services: none answers "not found".
TEST(WindowQueries, EveryGrantedOperationOfTheseServicesExists) {
  FakeWindow window;
  tessaly::shell::EventHub hub;
  auto table = tessaly::shell::window_services(window, nullptr);
  tessaly::shell::add_window_queries(table, window, [] { return std::vector<std::string>{"main"}; });
  tessaly::shell::add_event_services(table, hub, "main");
  const auto context = tessaly::build_application_context(tessaly::no_window_icon);
  tessaly::shell::add_context_services(table, context);
  for (const auto& grant : tessaly::default_access_policy().grants) {
    if (grant.service != "window" && grant.service != "webview" && grant.service != "event" &&
        grant.service != "app" && grant.service != "path") {
      continue;
    }
    for (const std::string_view operation : grant.operations) {
      const std::string name = std::string(grant.service) + "." + std::string(operation);
      EXPECT_TRUE(table.contains(name)) << name;
    }
  }
}
