// POSIX child processes: posix_spawn with an argument vector (never a shell),
// output drained with poll(). Only POSIX code lives here.
#if defined(_WIN32)
#error "process_posix.cpp is for POSIX systems only"
#endif

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "capture_buffer.hpp"
#include "process.hpp"
#include "scoped_handle.hpp"

extern char** environ;

namespace tessaly::platform {
namespace {

struct FdTraits {
  static int invalid() noexcept { return -1; }
  static void release(int fd) noexcept { ::close(fd); }
};
using ScopedFd = ScopedHandle<int, FdTraits>;

struct Pipe {
  ScopedFd read_end;
  ScopedFd write_end;
};

std::expected<Pipe, int> make_pipe() {
  std::array<int, 2> fds{};
  // O_CLOEXEC: the child gets only the ends it is handed with dup2.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{ScopedFd(fds[0]), ScopedFd(fds[1])};
}

LaunchError os_error(int code) {
  return {os_error_description(std::generic_category().message(code), code)};
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> executable_directory() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.parent_path();
}

// Appends what is readable on `fd` to `buffer`. Returns false once the write
// end is closed (or on a hard error).
bool drain_some(int fd, CaptureBuffer& buffer) {
  const std::span<char> room = buffer.room();
  const ssize_t n = ::read(fd, room.data(), room.size());
  if (n > 0) {
    buffer.commit(static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view program) {
  if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;

  if (const auto own = executable_directory()) {
    auto candidate = *own / program;
    if (is_executable_file(candidate)) return candidate;
  }
  const char* path_variable = std::getenv("PATH");
  std::string_view entries = path_variable != nullptr ? path_variable : "";
  while (true) {
    const std::size_t colon = entries.find(':');
    const std::string_view entry = entries.substr(0, colon);
    // Empty and relative entries would mean the current directory: skip them.
    if (!entry.empty() && entry.front() == '/') {
      auto candidate = std::filesystem::path(entry) / program;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    entries.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::expected<CapturedOutput, LaunchError> run_captured(const LaunchOptions& options) {
  const auto program = find_program(options.program);
  if (!program) return std::unexpected(LaunchError{"program not found"});

  // An argument vector cannot carry a NUL: the child would get a shortened
  // argument (another path than the one asked for), so refuse instead.
  for (const std::string& argument : options.arguments) {
    if (argument.find('\0') != std::string::npos) return std::unexpected(os_error(EINVAL));
  }

  auto out = make_pipe();
  if (!out) return std::unexpected(os_error(out.error()));
  auto err = make_pipe();
  if (!err) return std::unexpected(os_error(err.error()));

  posix_spawn_file_actions_t actions;
  if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    return std::unexpected(os_error(rc));
  }
  struct ActionsGuard {
    posix_spawn_file_actions_t* actions;
    ~ActionsGuard() { posix_spawn_file_actions_destroy(actions); }
  } actions_guard{&actions};
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out->write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err->write_end.get(), STDERR_FILENO);

  std::vector<char*> argv;
  argv.reserve(options.arguments.size() + 2);
  std::string argv0 = options.program;
  argv.push_back(argv0.data());
  std::vector<std::string> arguments = options.arguments;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (const int rc = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
      rc != 0) {
    return std::unexpected(os_error(rc));
  }

  // Our copies of the write ends must go, or the reads below never see the end.
  out->write_end.reset();
  err->write_end.reset();

  // Drain both pipes together: a child that fills one while we wait on the
  // other would otherwise stall forever.
  std::array<CaptureBuffer, 2> buffers;
  std::array<pollfd, 2> fds{{{out->read_end.get(), POLLIN, 0}, {err->read_end.get(), POLLIN, 0}}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0 && !drain_some(fds[i].fd, buffers[i])) fds[i].fd = -1;
    }
  }
  CapturedOutput result;
  result.stdout_bytes = buffers[0].take();
  result.stderr_bytes = buffers[1].take();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
  if (WIFEXITED(status)) {
    result.exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    result.exit_code = 128U + static_cast<std::uint32_t>(WTERMSIG(status));
  } else {
    result.exit_code = 1;
  }
  return result;
}

}  // namespace tessaly::platform
