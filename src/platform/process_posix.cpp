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
#include "process_os.hpp"
#include "scoped_fd.hpp"

extern char** environ;

namespace tessaly::platform::os {
namespace {

struct Pipe {
  ScopedFd read_end;
  ScopedFd write_end;
};

LaunchError os_error(int code) {
  return {os_error_description(std::generic_category().message(code), code)};
}

std::expected<Pipe, LaunchError> make_pipe() {
  std::array<int, 2> fds{};
  // O_CLOEXEC: the child gets only the ends it is handed with dup2.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  return Pipe{ScopedFd(fds[0]), ScopedFd(fds[1])};
}

// The pipe a child's standard output goes into holds 64 KiB by default, so a
// child writing a large report wakes us for every 64 KiB and waits while we
// read. 1 MiB (the largest an unprivileged process may ask for on Linux)
// lets it write on while we read. Only a size: when the system refuses,
// the pipe works as before.
constexpr int kOutputPipeSize = 1 << 20;

void enlarge_pipe(int fd) {
#if defined(F_SETPIPE_SZ)
  ::fcntl(fd, F_SETPIPE_SZ, kOutputPipeSize);
#else
  (void)fd;
#endif
}

std::optional<std::filesystem::path> executable_directory() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.parent_path();
}

// The file actions that give the child the null device as standard input
// and the write ends of our pipes as standard output and standard error.
class SpawnActions {
 public:
  SpawnActions() { ready_ = posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() {
    if (ready_ == 0) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  // 0, or the error code of the initialisation.
  int status() const noexcept { return ready_; }
  const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

  void redirect(int out_fd, int err_fd) {
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, err_fd, STDERR_FILENO);
  }

 private:
  posix_spawn_file_actions_t actions_{};
  int ready_ = -1;
};

// argv for posix_spawn: the program name as the caller gave it, then the
// arguments. It points into `storage`, which must outlive it.
std::vector<char*> argument_vector(std::vector<std::string>& storage) {
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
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

std::uint32_t exit_code_from_status(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128U + static_cast<std::uint32_t>(WTERMSIG(status));
  return 1;
}

}  // namespace

struct Child {
  pid_t pid = 0;
  ScopedFd out;
  ScopedFd err;
};

void ChildDeleter::operator()(Child* child) const noexcept { delete child; }

std::string_view name_separators() { return "/"; }

std::filesystem::path program_file_name(std::string_view program) { return program; }

std::vector<std::filesystem::path> search_directories() {
  std::vector<std::filesystem::path> directories;
  if (auto own = executable_directory()) directories.push_back(std::move(*own));
  const char* path_variable = std::getenv("PATH");
  std::string_view entries = path_variable != nullptr ? path_variable : "";
  while (true) {
    const std::size_t colon = entries.find(':');
    const std::string_view entry = entries.substr(0, colon);
    // Empty and relative entries would mean the current directory: skip them.
    if (!entry.empty() && entry.front() == '/') directories.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    entries.remove_prefix(colon + 1);
  }
  return directories;
}

bool is_program_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

LaunchError invalid_argument_error() { return os_error(EINVAL); }

std::expected<ChildPtr, LaunchError> start_child(const std::filesystem::path& program,
                                                 const LaunchOptions& options) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  enlarge_pipe(out->read_end.get());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());

  SpawnActions actions;
  if (actions.status() != 0) return std::unexpected(os_error(actions.status()));
  actions.redirect(out->write_end.get(), err->write_end.get());

  std::vector<std::string> storage;
  storage.reserve(options.arguments.size() + 1);
  storage.push_back(options.program);
  storage.insert(storage.end(), options.arguments.begin(), options.arguments.end());
  const std::vector<char*> argv = argument_vector(storage);

  // Made before the spawn, so that nothing can fail once the child runs.
  ChildPtr child(new Child{0, std::move(out->read_end), std::move(err->read_end)});
  if (const int rc =
          ::posix_spawn(&child->pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
      rc != 0) {
    return std::unexpected(os_error(rc));
  }
  // Our copies of the write ends go with `out` and `err` here, or the reads
  // would never see the end.
  return child;
}

void drain_outputs(Child& child, CaptureBuffer& out, CaptureBuffer& err) {
  // Drain both pipes together: a child that fills one while we wait on the
  // other would otherwise stall forever.
  std::array<CaptureBuffer*, 2> buffers{&out, &err};
  std::array<pollfd, 2> fds{{{child.out.get(), POLLIN, 0}, {child.err.get(), POLLIN, 0}}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0 && !drain_some(fds[i].fd, *buffers[i])) fds[i].fd = -1;
    }
  }
}

std::expected<std::uint32_t, LaunchError> wait_for_exit(Child& child) {
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
  return exit_code_from_status(status);
}

}  // namespace tessaly::platform::os
