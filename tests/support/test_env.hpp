#pragma once
// POSIX fixtures for tests that start real child programs: environment
// changes undone on scope exit, the fake child installed under the name it
// plays, and a program run with a given standard input.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "test_files.hpp"

extern char** environ;

namespace tessaly::testing_support {

namespace fs = std::filesystem;

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Copies the fake child into `dir` as `name` (executable) and returns its path.
inline fs::path install_fake(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  const fs::path target = dir / name;
  fs::copy_file(TESSALY_FAKE_CHILD, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
  return target;
}


struct ProgramRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string output;
};

// Runs `program` with `input` on its standard input and captures standard
// output; standard error passes through to the test's own.
inline ProgramRun run_with_input(const fs::path& program, const std::string& input, const fs::path& scratch) {
  const fs::path in = scratch / "stdin.txt";
  const fs::path out = scratch / "stdout.txt";
  write_file(in, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string argv0 = program.string();
  char* argv[] = {argv0.data(), nullptr};
  pid_t pid = 0;
  ProgramRun run;
  if (::posix_spawn(&pid, argv0.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.output = read_file(out);
  return run;
}

}  // namespace tessaly::testing_support
