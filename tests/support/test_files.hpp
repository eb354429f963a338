#pragma once
// Portable file fixtures for tests that start real child programs: a
// temporary folder, a working-directory change undone on scope exit, whole
// files in and out, and what the fake child recorded of its runs.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaly::testing_support {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    std::mt19937_64 bits((std::uint64_t{random()} << 32) | random());
    // A fresh name every time: tests of several processes share the folder.
    do {
      path_ = fs::temp_directory_path() / ("tessaly-test-" + std::to_string(bits()));
    } while (!fs::create_directory(path_));
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& child) const { return path_ / child; }

 private:
  fs::path path_;
};

class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() {
    std::error_code ignored;
    fs::current_path(old_, ignored);
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  fs::path old_;
};

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The argument lists the fake child named `name` in `dir` was started with, in order.
inline std::vector<std::vector<std::string>> recorded_runs(const fs::path& dir, std::string_view name) {
  std::vector<std::vector<std::string>> runs;
  std::istringstream log(read_file(dir / (std::string(name) + ".log")));
  for (std::string line; std::getline(log, line);) {
    runs.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
  }
  return runs;
}

}  // namespace tessaly::testing_support
