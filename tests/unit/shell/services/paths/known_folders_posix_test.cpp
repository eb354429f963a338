// The known folders as this POSIX system reports them, read from the real
// environment of the test process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "shell/services/paths/known_folders.hpp"

namespace {

// Sets an environment variable for one scope, restoring it afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(KnownFoldersPosix, FollowTheEnvironmentAndTheRunningExecutable) {
  const ScopedVariable home("HOME", "/nonexistent/home");
  const ScopedVariable config("XDG_CONFIG_HOME", nullptr);
  const ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/4242");
  const ScopedVariable temp("TMPDIR", "/var/tmp/x");
  const auto folders = tessaly::shell::known_folders();
  EXPECT_EQ(folders.home, "/nonexistent/home");
  EXPECT_EQ(folders.config, "/nonexistent/home/.config");
  EXPECT_EQ(folders.runtime, "/run/user/4242");
  EXPECT_EQ(folders.temp, "/var/tmp/x");
  ASSERT_TRUE(folders.executable);
  EXPECT_EQ(std::filesystem::path(*folders.executable),
            std::filesystem::read_symlink("/proc/self/exe").parent_path());

  const ScopedVariable relative_temp("TMPDIR", "tmp");
  EXPECT_EQ(tessaly::shell::known_folders().temp, "/tmp");
}

TEST(KnownFoldersPosix, WorkingFolderIsTheProcesss) {
  EXPECT_EQ(tessaly::shell::working_folder(), std::filesystem::current_path().string());
}

}  // namespace
