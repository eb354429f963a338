// The window's page messages as the bridge script sends them, decoded, their
// arguments read as the commands and the opener read them, and the calls
// that start no child program dispatched. A scan, a clean or the folder
// dialog is decoded and its argument read, never run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/command_bridge.hpp"
#include "fuzz_check.hpp"
#include "shell/bridge/page_bridge.hpp"

namespace {

bool starts_a_child(std::string_view name) {
  return name == "execute_scan" || name == "execute_clean" || name == "select_folder";
}

void check_argument(const tessaly::CommandCall& call, std::string_view key) {
  const auto argument = tessaly::read_string_argument(call, call.name, key);
  const auto* args = std::get_if<tessaly::Json>(&call.payload);
  const bool is_text = args != nullptr && args->is_object() && args->contains(key) &&
                       args->at(key).is_string();
  FUZZ_CHECK(argument.has_value() == is_text);
  if (argument) {
    FUZZ_CHECK(*argument == args->at(key).get_ref<const std::string&>());
    return;
  }
  std::string prefix = "invalid args `";
  prefix.append(key).append("` for command `").append(call.name).append("`: ");
  FUZZ_CHECK(argument.error().starts_with(prefix));
  FUZZ_CHECK(argument.error().size() > prefix.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = tessaly::shell::parse_page_message(text);
  if (!message) {
    FUZZ_CHECK(!message.error().reason.empty());
    return 0;
  }
  const tessaly::CommandCall& call = message->call;
  for (const std::string_view key : {"workspacePath", "url", "path"}) check_argument(call, key);

  if (starts_a_child(call.name)) return 0;
  int answers = 0;
  const bool handled = tessaly::dispatch_command(call, [&](tessaly::CommandAnswer result) {
    ++answers;
    const std::string answer = tessaly::shell::encode_answer(message->call_id, result);
    const std::string head = R"({"call":)" + std::to_string(message->call_id) +
                             (result ? R"(,"ok":true,"value":)" : R"(,"ok":false,"error":)");
    FUZZ_CHECK(answer.starts_with(head));
  });
  FUZZ_CHECK(handled == (call.name == "get_engine_telemetry"));
  FUZZ_CHECK(answers == (handled ? 1 : 0));
  if (!handled) {
    const std::string answer = tessaly::shell::encode_answer(
        message->call_id, std::unexpected(tessaly::command_not_found(call.name)));
    FUZZ_CHECK(tessaly::read_json(answer).has_value());
  }
  return 0;
}
