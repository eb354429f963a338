// Runs one program as the host runs the engine and prints what capturing its
// standard output cost: bytes, seconds, GiB/s, the process's peak resident
// memory as a multiple of the output, and that peak in bytes. For
// bench/data_path.sh.
//
//   capture_probe text|bytes PROGRAM [ARGUMENT...]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: capture_probe text|bytes PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const bool text = std::string_view(argv[1]) == "text";
  tessaly::platform::LaunchOptions options{.program = argv[2], .arguments = {}};
  for (int i = 3; i < argc; ++i) options.arguments.emplace_back(argv[i]);

  // Bytes as they came, or text decoded as the engine's report is.
  const auto capture = [&]() -> std::expected<std::size_t, std::string> {
    if (text) {
      const auto run = tessaly::platform::run_captured_text(options);
      if (!run) return std::unexpected(run.error().description);
      return run->stdout_text.size();
    }
    const auto run = tessaly::platform::run_captured(options);
    if (!run) return std::unexpected(run.error().description);
    return run->stdout_bytes.size();
  };
  const auto start = std::chrono::steady_clock::now();
  const auto size = capture();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!size) {
    std::fprintf(stderr, "capture_probe: %s\n", size.error().c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double bytes = static_cast<double>(*size);
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  std::printf("%.0f %.4f %.3f %.3f %.0f\n", bytes, took.count(), bytes / took.count() / (1u << 30), peak / bytes,
              peak);
  return 0;
}
