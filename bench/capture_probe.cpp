// Runs one program as the host runs the engine and prints what capturing its
// standard output cost: bytes, seconds, GiB/s, the process's peak resident
// memory as a multiple of the output, and that peak in bytes. For
// bench/data_path.sh.
//
//   capture_probe text|bytes|store|sealed|straight PROGRAM [ARGUMENT...]
//
// text and bytes capture as the console does (in pieces of pages). store
// is the window's way to its web process: the capture kept in the sealed
// memory file from the start (the GTK shell's store). sealed is the way it
// went before: the text captured in pieces, then its parts written into a
// sealed memory file with writev. straight is the bare bound: the pipe read
// straight into a memory file (mapped, grown as it fills, each read checked
// as UTF-8 as it lands), sealed at the end, with no decoding of invalid
// bytes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "platform/text.hpp"
#if defined(TESSALY_PROBE_STORE)
#include "shell/gtk/extension/sealed_store_gtk.hpp"
#endif

extern char** environ;

namespace {

constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// The text's parts into a new sealed memory file, as the window does.
std::expected<std::size_t, std::string> sealed(const tessaly::platform::LaunchOptions& options) {
  const auto run = tessaly::platform::run_captured_text(options);
  if (!run) return std::unexpected(run.error().description);
  const int file = ::memfd_create("probe", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  std::vector<iovec> parts;
  for (std::size_t i = 0; i < run->stdout_text.part_count(); ++i) {
    const std::string_view part = run->stdout_text.part(i);
    parts.push_back({const_cast<char*>(part.data()), part.size()});
  }
  std::size_t written = 0;
  for (std::size_t at = 0; at < parts.size(); at += 64) {
    const auto count = static_cast<int>(std::min<std::size_t>(64, parts.size() - at));
    const ssize_t n = ::writev(file, parts.data() + at, count);  // (whole, for files of this size)
    if (n < 0) return std::unexpected("writev failed");
    written += static_cast<std::size_t>(n);
  }
  ::fcntl(file, F_ADD_SEALS, kSeals);
  ::close(file);
  return written;
}

// The pipe read straight into a mapped memory file.
std::expected<std::size_t, std::string> straight(char** argv) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected("no pipe");
  ::fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) != 0) return std::unexpected("no start");
  ::close(ends[1]);
  const int file = ::memfd_create("probe", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  constexpr std::size_t kReserve = std::size_t{8} << 30;
  constexpr std::size_t kStep = std::size_t{16} << 20;
  auto* base = static_cast<char*>(::mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  std::size_t size = 0;
  std::size_t mapped = 0;
  std::size_t checked = 0;
  for (;;) {
    if (mapped - size < (std::size_t{1} << 20)) {
      if (::ftruncate(file, static_cast<off_t>(mapped + kStep)) != 0) return std::unexpected("no room");
      ::mmap(base + mapped, kStep, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file, static_cast<off_t>(mapped));
      mapped += kStep;
    }
    const ssize_t n = ::read(ends[0], base + size, mapped - size);
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
    checked += tessaly::text::valid_utf8_prefix(std::string_view(base + checked, size - checked));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::munmap(base, kReserve);
  if (::ftruncate(file, static_cast<off_t>(size)) != 0) return std::unexpected("no shrink");
  ::fcntl(file, F_ADD_SEALS, kSeals);
  ::close(file);
  return checked == size ? size : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: capture_probe text|bytes|sealed|straight PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  tessaly::platform::LaunchOptions options{.program = argv[2], .arguments = {}};
  for (int i = 3; i < argc; ++i) options.arguments.emplace_back(argv[i]);

  // Bytes as they came, or text decoded as the engine's report is.
  const auto capture = [&]() -> std::expected<std::size_t, std::string> {
    if (mode == "sealed") return sealed(options);
    if (mode == "straight") return straight(argv + 2);
#if defined(TESSALY_PROBE_STORE)
    if (mode == "store") {
      tessaly::platform::RunControl control;
      control.stdout_store = &tessaly::shell::gtk::make_sealed_text_store;
      auto run = tessaly::platform::run_captured_text(options, control);
      if (!run) return std::unexpected(run.error().description);
      auto* store = dynamic_cast<tessaly::shell::gtk::SealedTextStore*>(run->stdout_text.store());
      if (store == nullptr || !store->take_file()) return std::unexpected("no sealed file");
      return run->stdout_text.size();
    }
#endif
    if (mode == "text") {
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
