// Windows: PowerShell shows the Windows Forms folder browser.
#if !defined(_WIN32)
#error "folder_picker_win32.cpp is for Windows only"
#endif

#include "core/desktop/folder_picker.hpp"

namespace tessaly::desktop {

platform::LaunchOptions folder_dialog() { return powershell_dialog(); }

}  // namespace tessaly::desktop
