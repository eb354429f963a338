#pragma once
// Fixtures for tests that start real child programs, on every platform: the
// children built for the tests, the fake child installed under the name it
// plays, environment changes undone on scope exit, a program run with a given
// standard input, and the number of handles (descriptors) the process holds.
// One declaration here; test_env_posix.cpp and test_env_win32.cpp implement it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_files.hpp"

namespace tessaly::testing_support {

namespace fs = std::filesystem;

// The file name of the program `name` on this platform ("node" or "node.exe").
std::string executable_file(std::string_view name);

// The folder beside the test program that holds the children built for the
// tests: fake_child and tessaly-ipc.
fs::path children_directory();

// Copies the fake child into `dir` as the program `name` (executable) and
// returns its path.
fs::path install_fake(const fs::path& dir, std::string_view name);

// Puts a file under the program name `name` in `dir` that the system refuses
// to start (not an executable image), and returns its path.
fs::path install_broken(const fs::path& dir, std::string_view name);

// `directories` joined into one PATH value with this platform's separator.
std::string path_list(const std::vector<std::string>& directories);

// Sets an environment variable (UTF-8) of this process, which children
// inherit, for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  std::string output;
};

// Runs `program` (a full path) with `input` on its standard input, the
// current environment and working directory, and captures standard output;
// standard error goes to the test's own. Fails the calling test when the
// program cannot be started or does not end within a minute.
ProgramRun run_with_input(const fs::path& program, std::string_view input);

// The number of handles (file descriptors on POSIX) this process holds.
std::size_t open_handle_count();

}  // namespace tessaly::testing_support
