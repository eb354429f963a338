// Figures for the paths that see the most bytes or the most calls: checking
// and decoding child output, escaping a text answer, running a child with
// large output, dispatching a call and deciding an access check.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#if defined(TESSALY_BENCH_SIMDJSON)
#include <simdjson.h>
#endif

#include "core/access/access_policy.hpp"
#include "core/context/url.hpp"
#include "core/command_bridge.hpp"
#include "core/json.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/bridge/webview2_transport.hpp"

namespace {

std::string report_bytes(std::size_t size, bool with_invalid) {
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) bytes += "{\"file\":\"src/caf\xC3\xA9.js\",\"line\":42},\n";
  if (with_invalid) {
    for (std::size_t i = 97; i < bytes.size(); i += 4096) bytes[i] = '\xFF';
  }
  return bytes;
}

void BM_DecodeValid(benchmark::State& state) {
  const std::string source = report_bytes(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = source;  // the decoder consumes its input
    state.ResumeTiming();
    benchmark::DoNotOptimize(tessaly::text::decode_utf8_lossy(std::move(copy)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DecodeValid)->Arg(64 << 10)->Arg(16 << 20);

void BM_DecodeWithInvalidBytes(benchmark::State& state) {
  const std::string source = report_bytes(static_cast<std::size_t>(state.range(0)), true);
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = source;
    state.ResumeTiming();
    benchmark::DoNotOptimize(tessaly::text::decode_utf8_lossy(std::move(copy)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DecodeWithInvalidBytes)->Arg(64 << 10)->Arg(16 << 20);

// bench/data_path.sh's broken report: every tenth byte a lone 0xFF, in
// lines with a two-byte character each, decoded a read (1 MiB) at a time
// into one reused buffer, so that the figure is the decoder's alone.
void BM_DecodeEveryTenthByteInvalid(benchmark::State& state) {
  const bool broken = state.range(0) != 0;
  std::string source;
  while (source.size() < (std::size_t{1} << 20)) {
    source += "{\"file\":\"src/caf\xC3\xA9.js\",\"line\":42,\"rule\":\"no-eval\",\"text\":\"eval(x)\"},\n";
  }
  source.resize(std::size_t{1} << 20);
  source.resize(tessaly::text::valid_utf8_prefix(source));
  for (std::size_t i = 5; broken && i < source.size(); i += 10) source[i] = '\xFF';
  std::string out(3 * source.size() + tessaly::text::kDecodeSlack, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(tessaly::text::decode_utf8_lossy_to(source, out.data()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_DecodeEveryTenthByteInvalid)->Arg(0)->Arg(1);

// The check alone, over text that is valid (the usual report).
void BM_ValidUtf8Prefix(benchmark::State& state) {
  const std::string source = report_bytes(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(tessaly::text::valid_utf8_prefix(source));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ValidUtf8Prefix)->Arg(16 << 20);

#if defined(TESSALY_BENCH_SIMDJSON)
// The same check by a SIMD library, for comparison.
void BM_ValidUtf8Simdjson(benchmark::State& state) {
  const std::string source = report_bytes(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(simdjson::validate_utf8(source.data(), source.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ValidUtf8Simdjson)->Arg(16 << 20);
#endif

// A report as the answer to a scan: escaped straight into the answer line,
// and (for reference) through a JSON tree and dump() as before.
void BM_EscapeTextAnswer(benchmark::State& state) {
  const std::string report = report_bytes(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(tessaly::wrap_json_string("{\"ok\":", report, "}"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EscapeTextAnswer)->Arg(16 << 20);

// The console's way: the same answer written out in blocks, as to a pipe.
void BM_WriteTextAnswerInBlocks(benchmark::State& state) {
  const std::string report = report_bytes(static_cast<std::size_t>(state.range(0)), false);
  std::size_t written = 0;
  const tessaly::TextSink sink = [&written](std::string_view block) { written += block.size(); };
  for (auto _ : state) tessaly::write_json_string("{\"ok\":", report, "}", sink);
  benchmark::DoNotOptimize(written);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WriteTextAnswerInBlocks)->Arg(16 << 20);

// The same from decoded text, as a scan's report reaches the console: known
// to be valid, so only escaped.
void BM_WriteCheckedTextAnswerInBlocks(benchmark::State& state) {
  const auto report = tessaly::text::CheckedText::decode(report_bytes(static_cast<std::size_t>(state.range(0)), false));
  std::size_t written = 0;
  const tessaly::TextSink sink = [&written](std::string_view block) { written += block.size(); };
  for (auto _ : state) tessaly::write_json_string("{\"ok\":", report, "}", sink);
  benchmark::DoNotOptimize(written);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WriteCheckedTextAnswerInBlocks)->Arg(256 << 10)->Arg(16 << 20);

void BM_EscapeTextAnswerThroughTree(benchmark::State& state) {
  const std::string report = report_bytes(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) {
    tessaly::Json answer = tessaly::Json::object();
    answer["ok"] = report;
    benchmark::DoNotOptimize(tessaly::dump_json(answer));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EscapeTextAnswerThroughTree)->Arg(16 << 20);

// What our side of WebView2 does with a text answer before the runtime has
// it: the text behind its header, converted to UTF-16 once (now), against
// the answer text with the report escaped in it, then converted (before).
// Both from the decoded text a scan hands over. (Windows converts with its
// own MultiByteToWideChar; here our converter stands in for it on both
// sides.)
void BM_PrepareTextAnswerAsString(benchmark::State& state) {
  const auto report = tessaly::text::CheckedText::decode(report_bytes(static_cast<std::size_t>(state.range(0)), false));
  for (auto _ : state) {
    benchmark::DoNotOptimize(tessaly::shell::text_answer_message<char16_t>(7, true, report).data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PrepareTextAnswerAsString)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

void BM_PrepareTextAnswerAsJson(benchmark::State& state) {
  const tessaly::CommandAnswer answer =
      tessaly::text::CheckedText::decode(report_bytes(static_cast<std::size_t>(state.range(0)), false));
  for (auto _ : state) {
    const std::string json = tessaly::shell::encode_answer(7, answer);
    std::u16string wide;
    wide.resize_and_overwrite(tessaly::text::utf16_length(json), [&](char16_t* out, std::size_t size) {
      tessaly::text::write_utf16(json, out);
      return size;
    });
    benchmark::DoNotOptimize(wide.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PrepareTextAnswerAsJson)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

void BM_TrimBlankReport(benchmark::State& state) {
  const std::string text = std::string(4096, ' ') + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(tessaly::text::is_blank(text));
}
BENCHMARK(BM_TrimBlankReport);

void BM_DispatchTelemetry(benchmark::State& state) {
  const tessaly::CommandCall call{.name = "get_engine_telemetry", .payload = tessaly::Json::object()};
  for (auto _ : state) {
    std::string answer;
    tessaly::dispatch_command(call, [&](tessaly::CommandAnswer r) { answer = r->json().dump(); });
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DispatchTelemetry);

// The host's whole side of a page's telemetry call, as the window delivers
// it: the message read, its source checked (secret, origin, access policy),
// the command run and its answer written; beside it the telemetry alone
// (BM_DispatchTelemetry).
void BM_DeliverTelemetryCall(benchmark::State& state) {
  const tessaly::AccessPolicy policy = tessaly::default_access_policy();
  const auto ui = tessaly::parse_http_url("http://localhost:1430/");
  const tessaly::shell::PageBridge bridge(policy, *ui, [](const tessaly::CommandCall& call,
                                                          const tessaly::Reply& reply) {
    return tessaly::dispatch_command(call, reply);
  });
  const tessaly::shell::ServiceTable services;
  const std::string message = "{\"secret\":\"" + bridge.secret() +
                              "\",\"origin\":\"http://localhost:1430\",\"call\":7,"
                              "\"name\":\"get_engine_telemetry\",\"json\":\"{}\"}";
  const tessaly::shell::MessageFacts facts{
      .window_label = "main", .page_url = "http://localhost:1430/index.html", .from_top_frame = true};
  std::string answer;
  const tessaly::shell::AnswerSender send = [&](std::string text) { answer = std::move(text); };
  for (auto _ : state) {
    bridge.deliver(message, facts, services, send);
    benchmark::DoNotOptimize(answer);
  }
  if (!answer.starts_with("{\"call\":7,\"ok\":true,")) state.SkipWithError(answer.c_str());
}
BENCHMARK(BM_DeliverTelemetryCall);

void BM_AccessCheck(benchmark::State& state) {
  const tessaly::AccessPolicy policy = tessaly::default_access_policy();
  const tessaly::AccessRequest request{.window_label = "main",
                                       .page_is_local = true,
                                       .operation = "opener.open_url",
                                       .url = "https://example.org/docs?page=2",
                                       .url_error = {}};
  for (auto _ : state) benchmark::DoNotOptimize(tessaly::check_access(policy, request));
}
BENCHMARK(BM_AccessCheck);

// A child that writes N MiB to standard output, captured whole (head from
// coreutils reading /dev/zero).
void BM_RunCapturedLargeOutput(benchmark::State& state) {
  const std::string size = std::to_string(state.range(0) << 20);
  for (auto _ : state) {
    auto run = tessaly::platform::run_captured({.program = "head", .arguments = {"-c", size, "/dev/zero"}});
    if (!run) {
      state.SkipWithError(run.error().description.c_str());
      break;
    }
    benchmark::DoNotOptimize(run->stdout_bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (state.range(0) << 20));
}
BENCHMARK(BM_RunCapturedLargeOutput)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

// The same, handed over as decoded text, as the engine's report is.
void BM_RunCapturedLargeText(benchmark::State& state) {
  const std::string size = std::to_string(state.range(0) << 20);
  for (auto _ : state) {
    auto run = tessaly::platform::run_captured_text({.program = "head", .arguments = {"-c", size, "/dev/zero"}});
    if (!run) {
      state.SkipWithError(run.error().description.c_str());
      break;
    }
    benchmark::DoNotOptimize(run->stdout_text.part(0).data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (state.range(0) << 20));
}
BENCHMARK(BM_RunCapturedLargeText)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
