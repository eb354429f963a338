#pragma once
// Fixtures for the Windows process tests: temporary folders, PATH and working
// directory changes undone on scope exit, the fake child installed under the
// name it plays, and a plain launcher for the host program (tessaly-ipc)
// with a given input, folder layout and PATH.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../support/test_files.hpp"

namespace tessaly::win32_test {

namespace fs = std::filesystem;

using testing_support::read_file;
using testing_support::recorded_runs;
using testing_support::TempDir;
using testing_support::write_file;
using ScopedCurrentDirectory = testing_support::ScopedCwd;

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The folder beside the test program that holds the children built for the
// tests: fake_child.exe and tessaly-ipc.exe.
fs::path children_directory();

// Sets PATH (the process environment, which children inherit) for one scope.
class ScopedPath {
 public:
  explicit ScopedPath(const std::wstring& value);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::wstring old_;
  bool had_old_ = false;
};

// Copies fake_child.exe into `directory` as "<name>.exe".
void install_fake(const fs::path& directory, std::string_view name);

// Starts `program` (a full path) with `input` as its standard input and the
// current PATH and working directory, waits up to a minute, and returns its
// standard output. Fails the calling test on a launch error or a timeout.
std::string run_with_input(const fs::path& program, std::string_view input);

// Number of handles this process holds.
std::uint32_t open_handle_count();

}  // namespace tessaly::win32_test
