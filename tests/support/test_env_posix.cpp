// POSIX side of the child-program fixtures.
#include "support/test_env.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

// POSIX leaves the declaration of this variable to the program. run_with_input passes it on, so
// that changes made with ScopedEnv reach the child.
extern char** environ;

namespace tessaly::testing_support {

std::string executable_file(std::string_view name) { return std::string(name); }

fs::path children_directory() { return fs::read_symlink("/proc/self/exe").parent_path() / "children"; }

fs::path install_fake(const fs::path& dir, std::string_view name) {
  fs::create_directories(dir);
  const fs::path target = dir / executable_file(name);
  fs::copy_file(children_directory() / executable_file("fake_child"), target,
                fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
  return target;
}

fs::path install_broken(const fs::path& dir, std::string_view name) {
  const fs::path target = dir / executable_file(name);
  // The literal is split because a hex escape takes in all the hex digits that follow it, and E is
  // one.
  write_file(target, "\x7f" "ELF garbage");
  fs::permissions(target, fs::perms::owner_all);
  return target;
}

std::string path_list(const std::vector<std::string>& directories) {
  std::string value;
  for (const std::string& directory : directories) {
    // Compares addresses, not text, so that a repeated entry still gets its separator: {"a", "a"}
    // gives "a:a".
    if (&directory != &directories.front()) value += ':';
    value += directory;
  }
  return value;
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  // Copied before setenv, which may overwrite the storage getenv points into. An unset variable
  // leaves old_ without a value, which the destructor tells apart from one that was set but empty.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ProgramRun run_with_input(const fs::path& program, std::string_view input) {
  const TempDir io;
  write_file(io / "in", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files instead of pipes: the child cannot block on a full pipe while this process does nothing
  // but wait for it.
  posix_spawn_file_actions_addopen(&actions, 0, (io / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string argv0 = program.string();
  char* argv[] = {argv0.data(), nullptr};
  pid_t pid = 0;
  ProgramRun run;
  const int started = ::posix_spawn(&pid, argv0.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    ADD_FAILURE() << "cannot start " << argv0 << ": error " << started;
    return run;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // With WNOHANG, 0 means the child is still running. The wait also reaps it, so it does not stay
  // behind as a zombie.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << argv0 << " did not end within a minute";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal, such as the SIGKILL above, has no exit status and gives -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = read_file(io / "out");
  return run;
}

std::size_t open_handle_count() {
  // The count includes the descriptor that the iteration itself holds on the folder, so compare
  // two calls rather than relying on the bare number.
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

}  // namespace tessaly::testing_support
