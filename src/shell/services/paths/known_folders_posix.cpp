// The known folders on POSIX desktops: the XDG rules over the real
// environment, the temporary folder from TMPDIR, the executable's folder
// from /proc/self/exe.
#if defined(_WIN32)
#error "known_folders_posix.cpp is for POSIX systems only"
#endif

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/services/paths/known_folders.hpp"
#include "shell/services/paths/path_rules.hpp"

namespace tessaly::shell {

PathStyle native_path_style() noexcept { return PathStyle::posix; }

KnownFolders known_folders() {
  const auto environment = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value != nullptr) return std::string(value);
    // The desktop's own fallback for an unset HOME: the password database.
    if (std::string_view(name) == "HOME") {
      if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return std::string(entry->pw_dir);
      }
    }
    return std::nullopt;
  };
  const auto read_file = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  KnownFolders folders = xdg_known_folders(environment, read_file);

  const char* tmpdir = std::getenv("TMPDIR");
  folders.temp = tmpdir != nullptr && tmpdir[0] == '/' ? std::string(tmpdir) : std::string("/tmp");

  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) folders.executable = executable.parent_path().string();
  return folders;
}

std::optional<std::string> working_folder() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return path.string();
}

}  // namespace tessaly::shell
