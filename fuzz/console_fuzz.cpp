// tessaly-ipc's line handling: any input gives one answer line per input
// line, an over-long one too, each a JSON object with "ok" or "err" alone.
// Calls reach a stand-in for dispatch_command that reads the arguments as
// the bridge does and never starts a child program.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/command_bridge.hpp"
#include "fuzz_check.hpp"
#include "ipc_console.hpp"
#include "core/json.hpp"

namespace {

bool decode_only(const tessaly::CommandCall& call, const tessaly::CommandControl&, const tessaly::Reply& reply) {
  if (call.name == "execute_scan" || call.name == "execute_clean") {
    auto workspace = tessaly::read_string_argument(call, call.name, "workspacePath");
    if (workspace) {
      reply(tessaly::Json(*workspace));
    } else {
      reply(std::unexpected(std::move(workspace.error())));
    }
    return true;
  }
  if (call.name == "select_folder") {
    reply(tessaly::Json(nullptr));
    return true;
  }
  // Starts nothing: the real one.
  if (call.name == "get_engine_telemetry") return tessaly::dispatch_command(call, reply);
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  std::ostringstream out;
  // A bound within the fuzzer's input sizes, so that refusing a line is
  // reached too; deep nesting still fits under it.
  tessaly::ipc::run_console(in, out, &decode_only, 1024);

  std::size_t lines = 0;
  for (std::size_t start = 0; start < input.size(); ++lines) {
    const std::size_t end = input.find('\n', start);
    start = end == std::string::npos ? input.size() : end + 1;
  }
  std::istringstream answers(out.str());
  std::string answer;
  std::size_t answered = 0;
  while (std::getline(answers, answer)) {
    ++answered;
    const auto value = tessaly::read_json(answer);
    FUZZ_CHECK(value.has_value());
    FUZZ_CHECK(value->is_object() && value->size() == 1);
    FUZZ_CHECK(value->contains("ok") || (value->contains("err") && value->at("err").is_string()));
  }
  FUZZ_CHECK(answered == lines);
  return 0;
}
