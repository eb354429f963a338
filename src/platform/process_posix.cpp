// POSIX child processes: vfork + execve with an argument vector (never a
// shell), each child the leader of a process group of its own and killed
// when the thread that started it ends; output drained with poll(). Only
// POSIX code lives here.
#if defined(_WIN32)
#error "process_posix.cpp is for POSIX systems only"
#endif

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "platform/capture_buffer.hpp"
#include "platform/process.hpp"
#include "platform/process_os.hpp"
#include "platform/handles_posix.hpp"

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

// `fd` moved above the three standard descriptors, so that handing the
// child its ends with dup2 can never overwrite one with another (a host
// started with its standard outputs closed gets descriptors 0 to 2 back).
ScopedFd above_standard(int fd) {
  ScopedFd owned(fd);
  if (fd > STDERR_FILENO) return owned;
  return ScopedFd(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

std::expected<Pipe, LaunchError> make_pipe() {
  std::array<int, 2> fds{};
  // O_CLOEXEC: the child gets only the ends it is handed with dup2.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  Pipe pipe{above_standard(fds[0]), above_standard(fds[1])};
  if (!pipe.read_end || !pipe.write_end) return std::unexpected(os_error(errno));
  return pipe;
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

// The same for a pipe made by someone else, which may hold more already
// (F_GETPIPE_SZ fails on anything but a pipe).
void enlarge_pipe_if_smaller(int fd) {
#if defined(F_GETPIPE_SZ)
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  if (size >= 0 && size < kOutputPipeSize) enlarge_pipe(fd);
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

// argv for execve: the program name as the caller gave it, then the
// arguments. It points into `storage`, which must outlive it.
std::vector<char*> argument_vector(std::vector<std::string>& storage) {
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// Appends what is readable on `fd` to `buffer` and counts it in `total`.
// Returns false once the write end is closed (or on a hard error).
bool drain_some(int fd, CaptureBuffer& buffer, std::uint64_t& total) {
  const std::span<char> room = buffer.room();
  const ssize_t n = ::read(fd, room.data(), room.size());
  if (n > 0) {
    buffer.commit(static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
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
  pid_t pid = 0;  // also the id of its process group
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

namespace {

// Blocks every signal on the calling thread while it lives, so that none is
// handled in the vforked child, which shares our memory until it execs.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  const sigset_t& saved() const noexcept { return saved_; }

 private:
  sigset_t saved_{};
};

// The vforked child, up to its exec: system calls only. Returns the reason
// the exec failed.
int become_child(const char* program, char* const* argv, int out_fd, int err_fd, pid_t host,
                 const sigset_t& mask) noexcept {
  // A group of its own: a stop ends the child and all it started together.
  ::setpgid(0, 0);
#if defined(__linux__)
  // Killed with the thread that started it, should the host die first.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != host) return ESRCH;  // the host is gone already
#else
  (void)host;
#endif
  // Our handlers make no sense in the new program: back to the defaults,
  // before the signals are let through again.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_DFL &&
        action.sa_handler != SIG_IGN) {
      action.sa_handler = SIG_DFL;
      action.sa_flags = 0;
      ::sigaction(signal, &action, nullptr);
    }
  }
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  const int input = ::open("/dev/null", O_RDONLY);
  if (input < 0) return errno;
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
      ::dup2(err_fd, STDERR_FILENO) < 0) {
    return errno;
  }
  if (input > STDERR_FILENO) ::close(input);
  ::execve(program, argv, environ);
  return errno;
}

// Ends the child's whole process group: politely first, then for good.
class GroupStop {
 public:
  static constexpr std::chrono::seconds kGrace{2};

  bool sent() const noexcept { return terminated_; }

  void terminate(pid_t group) noexcept {
    if (terminated_) return;
    terminated_ = true;
    ::kill(-group, SIGTERM);
    kill_at_ = std::chrono::steady_clock::now() + kGrace;
  }

  // Kills what is left once the grace time is over; how long until then
  // (in ms) while it is not, -1 when nothing is due.
  int tick(pid_t group) noexcept {
    if (!terminated_ || killed_) return -1;
    const auto left = kill_at_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      killed_ = true;
      ::kill(-group, SIGKILL);
      return -1;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }

 private:
  bool terminated_ = false;
  bool killed_ = false;
  std::chrono::steady_clock::time_point kill_at_{};
};

// A descriptor that turns readable when the process exits, where the
// kernel has them (Linux 5.3); otherwise the exit is polled for.
ScopedFd open_exit_watch(pid_t pid) {
#if defined(SYS_pidfd_open)
  return ScopedFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return ScopedFd();
#endif
}

constexpr int kProgressMs = 250;
constexpr int kExitPollMs = 100;

int earliest(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

std::expected<ChildPtr, LaunchError> start_child(const std::filesystem::path& program,
                                                 const LaunchOptions& options, CaptureBuffer&, CaptureBuffer&) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  enlarge_pipe(out->read_end.get());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());

  std::vector<std::string> storage;
  storage.reserve(options.arguments.size() + 1);
  storage.push_back(options.program);
  storage.insert(storage.end(), options.arguments.begin(), options.arguments.end());
  const std::vector<char*> argv = argument_vector(storage);

  // Made before the fork, so that nothing can fail once the child runs.
  ChildPtr child(new Child{0, std::move(out->read_end), std::move(err->read_end)});
  const pid_t host = ::getpid();
  // Written by the child in our memory: volatile, so that the compiler reads
  // it back after the fork instead of assuming it is still 0.
  volatile int exec_error = 0;
  {
    const SignalsHeld held;
    // vfork: the parent waits until the child has exec'd (or failed to),
    // and the child writes exec_error in our memory before it leaves.
    const pid_t pid = ::vfork();
    if (pid == 0) {
      exec_error = become_child(program.c_str(), argv.data(), out->write_end.get(),
                                err->write_end.get(), host, held.saved());
      ::_exit(127);
    }
    if (pid < 0) return std::unexpected(os_error(errno));
    child->pid = pid;
  }
  if (exec_error != 0) {
    int status = 0;
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(os_error(exec_error));
  }
  // Our copies of the write ends go with `out` and `err` here, or the reads
  // would never see the end.
  return child;
}

std::expected<RunEnd, LaunchError> run_to_end(Child& child, const RunControl& control,
                                              CaptureBuffer& out, CaptureBuffer& err) {
  enum Slot : std::size_t { kOut, kErr, kStop, kExit, kSlots };
  std::array<CaptureBuffer*, 2> buffers{&out, &err};
  std::array<pollfd, kSlots> fds{};
  fds[kOut] = {child.out.get(), POLLIN, 0};
  fds[kErr] = {child.err.get(), POLLIN, 0};
  fds[kStop] = {control.stop != nullptr ? static_cast<int>(control.stop->wait_handle()) : -1, POLLIN, 0};
  const ScopedFd exit_watch = open_exit_watch(child.pid);
  fds[kExit] = {exit_watch.get(), POLLIN, 0};

  GroupStop stop;
  std::array<std::uint64_t, 2> totals{};
  std::optional<int> status;
  const auto reap = [&](int flags) {
    int raw = 0;
    pid_t got = 0;
    while ((got = ::waitpid(child.pid, &raw, flags)) < 0 && errno == EINTR) {
    }
    if (got == child.pid) {
      status = raw;
      fds[kExit].fd = -1;
    } else if (got < 0) {
      status = -1;  // not ours to wait for any more: nothing to learn
      fds[kExit].fd = -1;
    }
  };
  // Drain both pipes together: a child that fills one while we wait on the
  // other would otherwise stall forever. The child is collected as soon as
  // it exits, even while a grandchild still holds its outputs open.
  while (fds[kOut].fd >= 0 || fds[kErr].fd >= 0 || !status) {
    if (fds[kStop].fd >= 0 && control.stop->requested()) {
      stop.terminate(child.pid);
      fds[kStop].fd = -1;
    }
    const bool open = fds[kOut].fd >= 0 || fds[kErr].fd >= 0;
    int timeout = stop.tick(child.pid);
    if (open && control.progress) timeout = earliest(timeout, kProgressMs);
    if (!status && exit_watch.get() < 0) timeout = earliest(timeout, kExitPollMs);

    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) return std::unexpected(os_error(errno));
    for (const Slot slot : {kOut, kErr}) {
      if (fds[slot].fd < 0 || fds[slot].revents == 0) continue;
      if (!drain_some(fds[slot].fd, *buffers[slot], totals[slot])) fds[slot].fd = -1;
    }
    if (!status && (fds[kExit].revents != 0 || exit_watch.get() < 0)) reap(WNOHANG);
    if (control.progress && open) control.progress(totals[kOut]);
  }
  const int raw = *status;
  return RunEnd{raw < 0 ? 1U : exit_code_from_status(raw), stop.sent()};
}

}  // namespace tessaly::platform::os

namespace tessaly::platform {

void enlarge_standard_output_pipe() noexcept { os::enlarge_pipe_if_smaller(STDOUT_FILENO); }

}  // namespace tessaly::platform
