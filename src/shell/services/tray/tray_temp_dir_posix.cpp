// Whose a page-chosen folder for tray icon files is, on POSIX systems.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/services/tray/tray_service.hpp"

namespace tessaly::shell {

std::expected<void, std::string> check_tray_temp_dir_owner(const std::string& path) {
  // A trailing slash would have lstat follow a link: "/tmp/link/" is the
  // link's target.
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    const int code = errno;
    return std::unexpected("the folder cannot be read (lstat: " + std::string(std::strerror(code)) +
                           ", errno " + std::to_string(code) + ")");
  }
  if (S_ISLNK(info.st_mode)) return std::unexpected(std::string("the folder is a symbolic link"));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(std::string("the path is not a folder"));
  if (info.st_uid != ::geteuid()) {
    return std::unexpected(std::string("the folder is not owned by this user"));
  }
  return {};
}

}  // namespace tessaly::shell
