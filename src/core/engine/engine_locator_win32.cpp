// Windows: the installer puts the bundle beside tessaly-desktop.exe.
#if !defined(_WIN32)
#error "engine_locator_win32.cpp is for Windows only"
#endif

#include <windows.h>

#include "core/engine/engine_locator.hpp"
#include "platform/win32_support.hpp"

namespace tessaly::engine {

std::optional<std::filesystem::path> installed_bundle() {
  const std::wstring program = platform::win32::wide_string_from(
      [](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
  // An empty program path has to stop here: joined with kBundleFileName it would give a bare
  // relative name, looked up in the working directory instead of the program's own folder.
  if (program.empty()) return std::nullopt;
  return std::filesystem::path(program).parent_path() / kBundleFileName;
}

}  // namespace tessaly::engine
