#pragma once
// What every link opener checks before it asks the desktop to show an item
// in its folder, with the same error texts on every desktop.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaly::shell {

// Whether `item` may be shown: it must be absolute and name something that
// exists (a dangling link counts: it is there to be shown). Nothing is shown
// that is, or leads to, something under /proc, /sys or /dev (the system's
// live state and its devices, not files of the user's), nor on Windows a
// device path (is_windows_device_path). `item` is the path as the desktop
// reads it; `path` the text the page gave, which the errors quote.
std::expected<void, std::string> check_item_to_reveal(const std::filesystem::path& item,
                                                      const std::string& path);

// Whether `path` names a device in the Win32 namespaces rather than a file:
// anything under \\.\ or \??\, and anything under \\?\ but a drive's
// (\\?\C:\...) or a share's (\\?\UNC\...), GLOBALROOT and volume names
// included. Either slash counts, as it does on Windows. Asked on Windows
// only; written for every platform so that it is tested on every one.
bool is_windows_device_path(std::string_view path);

}  // namespace tessaly::shell
