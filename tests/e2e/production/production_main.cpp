// tessaly-desktop as a production build, carrying the end-to-end test pages
// (tests/e2e/pages and production/scenario.js) instead of a built UI, for the
// end-to-end tests of that build only. A carried page cannot reach the test's
// dev server (its policy allows its own origin alone), so the harness talks
// to it over the bridge: three test commands, answered here before the
// program's own, read the case's folder named by TESSALY_E2E_DIR:
//   e2e_case          the case's name (TESSALY_E2E_CASE), for scenario.js
//   e2e_report {text} appends text as a line to report.jsonl
//   e2e_step {name}   the content of root/step-NAME.json, or null while missing
// Everything else is the real app: its shell, its context builder, its bridge.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "app/run_application.hpp"

namespace {

using tessaly::CommandCall;
using tessaly::Json;
using tessaly::Reply;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string argument(const CommandCall& call, const char* key) {
  const Json* args = std::get_if<Json>(&call.payload);
  if (args == nullptr || !args->is_object() || !args->contains(key) || !(*args)[key].is_string()) {
    return {};
  }
  return (*args)[key].get<std::string>();
}

bool answer_test_command(const CommandCall& call, const Reply& reply) {
  const std::string dir = env("TESSALY_E2E_DIR");
  if (call.name == "e2e_case") {
    reply(Json(env("TESSALY_E2E_CASE")));
  } else if (call.name == "e2e_report") {
    std::ofstream(dir + "/report.jsonl", std::ios::app) << argument(call, "text") << '\n';
    reply(Json(nullptr));
  } else if (call.name == "e2e_step") {
    const std::string name = argument(call, "name");
    std::ifstream step(dir + "/root/step-" + name + ".json");
    if (name.empty() || name.find('/') != std::string::npos || !step) {
      reply(Json(nullptr));
    } else {
      reply(Json(std::string{std::istreambuf_iterator<char>(step), {}}));
    }
  } else {
    return false;
  }
  return true;
}

// The real shell, with the test commands answered ahead of the program's handler.
class TestCommandShell final : public tessaly::shell::WindowShell {
 public:
  explicit TestCommandShell(std::unique_ptr<WindowShell> inner) : inner_(std::move(inner)) {}

  void register_link_opener(const tessaly::shell::LinkOpenerSettings& settings) override {
    inner_->register_link_opener(settings);
  }
  void set_command_handler(tessaly::shell::CommandHandler handler) override {
    inner_->set_command_handler([handler = std::move(handler)](const CommandCall& call, const Reply& reply) {
      return answer_test_command(call, reply) || (handler && handler(call, reply));
    });
  }
  std::expected<void, std::string> build(tessaly::ApplicationContext context) override {
    return inner_->build(std::move(context));
  }
  int run() override { return inner_->run(); }
  void post_to_ui_thread(std::function<void()> task) override { inner_->post_to_ui_thread(std::move(task)); }
  void emit_event(std::string_view name, const tessaly::Json& payload) override {
    inner_->emit_event(name, payload);
  }

 private:
  std::unique_ptr<WindowShell> inner_;
};

tessaly::ApplicationContext build_context() {
  return tessaly::build_application_context(&tessaly::shell::load_default_window_icon,
                                            tessaly::carried_ui_files());
}

}  // namespace

int main() {
  TestCommandShell shell(tessaly::shell::create_window_shell());
  return tessaly::start_application(shell, &build_context, std::cerr);
}
