#include <gtest/gtest.h>

#include <ostream>
#include <pthread.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_application.hpp"
#include "shell/page_calls.hpp"

namespace {

using tessaly::CommandCall;
using tessaly::CommandResult;
using tessaly::Json;
using tessaly::shell::CallSource;
using tessaly::shell::PageCallRouter;

// --- origins ------------------------------------------------------------------

struct OriginCase {
  const char* url;
  std::optional<std::string> origin;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.url; }

class HttpOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(HttpOrigin, IsSchemeHostAndPortOrNothing) {
  EXPECT_EQ(tessaly::shell::http_origin(GetParam().url), GetParam().origin) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpOrigin,
    testing::Values(
        OriginCase{"http://localhost:1430/index.html", "http://localhost:1430"},
        OriginCase{"http://localhost:1430", "http://localhost:1430"},
        OriginCase{"HTTP://LocalHost:1430/x?y#z", "http://localhost:1430"},
        OriginCase{"http://localhost/", "http://localhost:80"},
        OriginCase{"https://localhost/", "https://localhost:443"},
        OriginCase{"http://localhost:1430@evil.example:1430/", "http://evil.example:1430"},
        OriginCase{"http://localhost:1431/", "http://localhost:1431"},
        OriginCase{"http://127.0.0.1:1430/", "http://127.0.0.1:1430"},
        OriginCase{"http://[::1]:1430/", "http://[::1]:1430"},
        OriginCase{"http://localhost:1430\\@evil/", "http://localhost:1430"},
        OriginCase{"http://localhost:99999/", std::nullopt},
        OriginCase{"http://localhost:14a0/", std::nullopt},
        OriginCase{"http:///index.html", std::nullopt},
        OriginCase{"file:///index.html", std::nullopt},
        OriginCase{"about:blank", std::nullopt},
        OriginCase{"null", std::nullopt},
        OriginCase{"", std::nullopt}),
    [](const testing::TestParamInfo<OriginCase>& c) { return "case" + std::to_string(c.index); });

// --- messages from the bridge script ----------------------------------------------

TEST(PageMessage, CarriesJsonArgumentsOrBytes) {
  auto json = tessaly::shell::parse_page_message(
      R"({"secret":"s","origin":"http://localhost:1430","name":"execute_scan","json":"{\"workspacePath\":\"/w\"}"})");
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(json->secret, "s");
  EXPECT_EQ(json->origin, "http://localhost:1430");
  EXPECT_EQ(json->call.name, "execute_scan");
  EXPECT_EQ(std::get<Json>(json->call.payload), Json::parse(R"({"workspacePath":"/w"})"));

  auto bytes = tessaly::shell::parse_page_message(
      R"({"secret":"s","origin":"o","name":"n","bytes":[0,1,255]})");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->call.payload),
            (std::vector<std::uint8_t>{0, 1, 255}));
}

TEST(PageMessage, RefusesMalformedMessages) {
  for (const char* text : {
           R"(not json)",
           R"(["secret","origin","name"])",
           R"({"origin":"o","name":"n","json":"{}"})",
           R"({"secret":"s","origin":"o","name":5,"json":"{}"})",
           R"({"secret":"s","origin":"o","name":"n"})",
           R"({"secret":"s","origin":"o","name":"n","json":"{}","bytes":[]})",
           R"({"secret":"s","origin":"o","name":"n","json":"{oops"})",
           R"({"secret":"s","origin":"o","name":"n","bytes":[256]})",
           R"({"secret":"s","origin":"o","name":"n","bytes":[-1]})",
           R"({"secret":"s","origin":"o","name":"n","bytes":"AAEC"})",
       }) {
    EXPECT_FALSE(tessaly::shell::parse_page_message(text)) << text;
  }
}

TEST(EncodeAnswer, WrapsValueOrError) {
  EXPECT_EQ(tessaly::shell::encode_answer(Json{{"a", 1}, {"b", nullptr}}),
            R"({"ok":true,"value":{"a":1,"b":null}})");
  EXPECT_EQ(tessaly::shell::encode_answer(Json(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(tessaly::shell::encode_answer(std::unexpected(std::string("Scan error: \"x\"\n"))),
            R"({"ok":false,"error":"Scan error: \"x\"\n"})");
  // Bad UTF-8 in a text never stops the answer.
  EXPECT_EQ(tessaly::shell::encode_answer(std::unexpected(std::string("bad \xff byte"))),
            "{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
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
        [&](CommandResult result) { answers.push_back(std::move(result)); });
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

CommandResult fail(const std::string& text) { return std::unexpected(text); }

TEST_F(Routing, TrustedPageReachesCommandsAndGrantedOperations) {
  EXPECT_EQ(route(trusted(), "get_engine_telemetry"), std::vector{CommandResult(Json("telemetry"))});
  EXPECT_EQ(route(trusted(), "window.minimize"), std::vector{CommandResult(Json(nullptr))});
  EXPECT_EQ(route(trusted(), "opener.open_url", {{"url", "mailto:a@example.com"}}),
            std::vector{CommandResult(Json(nullptr))});
  EXPECT_EQ(commands_seen_, std::vector<std::string>{"get_engine_telemetry"});
  EXPECT_EQ(services_seen_, (std::vector<std::string>{"window.minimize", "mailto:a@example.com"}));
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
                          "ftp://example.com/", " https://example.com/"}) {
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
    for (const char* name : {"get_engine_telemetry", "execute_scan", "window.minimize",
                             "opener.open_url", "no_such_command"}) {
      EXPECT_EQ(route(c.source, name, {{"url", "https://example.com/"}}),
                std::vector{fail(std::string("Command ") + name + " not allowed by ACL")})
          << c.why << ": " << name;
    }
  }
  EXPECT_TRUE(commands_seen_.empty());
  EXPECT_TRUE(services_seen_.empty());
}

TEST_F(Routing, AThrowingOperationStillAnswersOnce) {
  services_["window.minimize"] = [](const CommandCall&) -> CommandResult {
    throw std::runtime_error("no window");
  };
  EXPECT_EQ(route(trusted(), "window.minimize"), std::vector{fail("no window")});
}

// --- start-up ----------------------------------------------------------------------

// Records what start-up asks of the shell, in order.
class RecordingShell final : public tessaly::shell::WindowShell {
 public:
  explicit RecordingShell(std::vector<std::string>& events) : events_(events) {}

  void register_link_opener(const tessaly::shell::LinkOpenerSettings& settings) override {
    events_.push_back(settings.intercept_link_clicks ? "link opener, intercepting"
                                                     : "link opener");
  }
  void set_command_handler(tessaly::shell::CommandHandler handler) override {
    events_.push_back("command handler");
    handler_ = std::move(handler);
  }
  std::expected<void, std::string> build(tessaly::ApplicationContext context) override {
    events_.push_back("build for " + context.identity.product_name);
    if (build_error) return std::unexpected(*build_error);
    return {};
  }
  int run() override {
    events_.push_back("run");
    return 0;
  }

  std::optional<std::string> build_error;
  tessaly::shell::CommandHandler handler_;

 private:
  std::vector<std::string>& events_;
};

std::vector<std::string>* g_events = nullptr;
std::size_t g_builder_stack = 0;
bool g_builder_on_main_thread = true;
pthread_t g_main_thread;

tessaly::ApplicationContext recording_builder() {
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  pthread_attr_getstacksize(&attributes, &g_builder_stack);
  pthread_attr_destroy(&attributes);
  g_builder_on_main_thread = pthread_equal(pthread_self(), g_main_thread) != 0;
  g_events->push_back("context");
  tessaly::ApplicationContext context;
  context.identity.product_name = "Tessaly";
  return context;
}

tessaly::ApplicationContext failing_builder() {
  g_events->push_back("context");
  throw std::runtime_error("not a usable URL (port): http://localhost:99999/");
}

class StartUp : public testing::Test {
 protected:
  void SetUp() override {
    g_events = &events_;
    g_main_thread = pthread_self();
  }
  std::vector<std::string> events_;
  std::ostringstream errors_;
};

TEST_F(StartUp, HostIsCompleteBeforeTheContextIsBuiltOnItsOwnThread) {
  RecordingShell shell(events_);
  EXPECT_EQ(tessaly::start_application(shell, &recording_builder, errors_), 0);
  EXPECT_EQ(events_, (std::vector<std::string>{"link opener, intercepting", "command handler",
                                               "context", "build for Tessaly", "run"}));
  EXPECT_FALSE(g_builder_on_main_thread);
  // glibc counts the guard page and TLS into the size it reports.
  EXPECT_GE(g_builder_stack, std::size_t{8} * 1024 * 1024);
  EXPECT_LT(g_builder_stack, std::size_t{9} * 1024 * 1024);
  EXPECT_EQ(errors_.str(), "");

  // The handler set is the command bridge: it knows the commands, nothing else.
  ASSERT_TRUE(shell.handler_);
  std::optional<CommandResult> answer;
  EXPECT_TRUE(shell.handler_(CommandCall{.name = "get_engine_telemetry"},
                             [&](CommandResult result) { answer = std::move(result); }));
  EXPECT_TRUE(answer && *answer);
  EXPECT_FALSE(shell.handler_(CommandCall{.name = "window.minimize"}, [](CommandResult) {}));
}

TEST_F(StartUp, FailingBuilderEndsWith101BeforeTheShellIsBuilt) {
  RecordingShell shell(events_);
  EXPECT_EQ(tessaly::start_application(shell, &failing_builder, errors_), 101);
  EXPECT_EQ(events_,
            (std::vector<std::string>{"link opener, intercepting", "command handler", "context"}));
  EXPECT_EQ(errors_.str(),
            "not a usable URL (port): http://localhost:99999/\n"
            "failed to create the application context\n");
}

TEST_F(StartUp, ShellThatCannotStartEndsWith101) {
  RecordingShell shell(events_);
  shell.build_error = "cannot open display: :99";
  EXPECT_EQ(tessaly::start_application(shell, &recording_builder, errors_), 101);
  EXPECT_EQ(events_.back(), "build for Tessaly");
  EXPECT_EQ(errors_.str(), "error while running Tessaly desktop application: cannot open display: :99\n");
}

}  // namespace
