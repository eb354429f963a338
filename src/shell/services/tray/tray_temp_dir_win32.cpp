// A page-chosen folder for tray icon files, on Windows. The Win32 tray hands
// its icons to the shell as handles and writes no file, so the folder is only
// checked to be a folder and not a link (a junction or symbolic link).
#include <windows.h>

#include <string>

#include "platform/win32_support.hpp"
#include "shell/services/tray/tray_service.hpp"

namespace tessaly::shell {

std::expected<void, std::string> check_tray_temp_dir_owner(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(platform::win32::to_wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return std::unexpected("the folder cannot be read (GetFileAttributesW: error " +
                           std::to_string(::GetLastError()) + ")");
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::unexpected(std::string("the folder is a symbolic link"));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::unexpected(std::string("the path is not a folder"));
  return {};
}

}  // namespace tessaly::shell
