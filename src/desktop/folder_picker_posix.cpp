// Linux and other POSIX desktops: zenity draws the directory chooser.
#if defined(_WIN32)
#error "folder_picker_posix.cpp is for POSIX systems only"
#endif

#include "folder_picker.hpp"

namespace tessaly::desktop {

platform::LaunchOptions folder_dialog() { return zenity_dialog(); }

}  // namespace tessaly::desktop
