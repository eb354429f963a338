// Linux and other POSIX desktops: zenity draws the directory chooser.
#if defined(_WIN32)
#error "folder_picker_posix.cpp is for POSIX systems only"
#endif

#include "core/desktop/folder_picker.hpp"

#include <cstdlib>

namespace tessaly::desktop {

platform::LaunchOptions folder_dialog() {
  const char* home = std::getenv("HOME");
  return zenity_dialog(home != nullptr ? std::optional<std::string_view>(home) : std::nullopt);
}

}  // namespace tessaly::desktop
