// The known folders on Windows: the shell's known-folder ids, the temporary
// folder from GetTempPathW and the executable's folder from its module path.
#if !defined(_WIN32)
#error "known_folders_win32.cpp is for Windows only"
#endif

#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include "shell/services/paths/known_folders.hpp"
#include "shell/services/paths/path_rules.hpp"
#include "platform/win32_support.hpp"

namespace tessaly::shell {
namespace {

std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer is the caller's to free even when the call fails.
  const platform::win32::CoTaskText path(raw);
  if (FAILED(result) || !path) return std::nullopt;
  return platform::win32::to_utf8(path.get());
}

// `text` without the separator GetTempPathW leaves at its end, unless that is the root.
std::string without_trailing_separator(std::string text) {
  if (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text;
}

}  // namespace

PathStyle native_path_style() noexcept { return PathStyle::windows; }

KnownFolders known_folders() {
  KnownFolders folders;
  folders.home = known_folder(FOLDERID_Profile);
  folders.desktop = known_folder(FOLDERID_Desktop);
  folders.documents = known_folder(FOLDERID_Documents);
  folders.downloads = known_folder(FOLDERID_Downloads);
  folders.pictures = known_folder(FOLDERID_Pictures);
  folders.music = known_folder(FOLDERID_Music);
  folders.videos = known_folder(FOLDERID_Videos);
  folders.config = known_folder(FOLDERID_RoamingAppData);
  folders.data = folders.config;
  folders.local_data = known_folder(FOLDERID_LocalAppData);
  folders.cache = folders.local_data;
  // Windows has no per-session runtime folder: runtime stays unset.

  const std::wstring temp = platform::win32::wide_string_from(
      [](wchar_t* buffer, DWORD size) { return ::GetTempPathW(size, buffer); });
  if (!temp.empty()) folders.temp = without_trailing_separator(platform::win32::to_utf8(temp));

  const std::wstring module = platform::win32::wide_string_from(
      [](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
  if (!module.empty()) {
    const std::string path = platform::win32::to_utf8(module);
    folders.executable = path_dirname(path, PathStyle::windows);
  }
  return folders;
}

std::optional<std::string> working_folder() {
  const std::wstring path = platform::win32::wide_string_from(
      [](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); });
  if (path.empty()) return std::nullopt;
  return without_trailing_separator(platform::win32::to_utf8(path));
}

}  // namespace tessaly::shell
