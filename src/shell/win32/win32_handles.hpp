#pragma once
// Owners for the Win32 handles of the window shell's Windows backend.

#include <windows.h>

#include "platform/scoped_handle.hpp"

namespace tessaly::shell::win32 {

struct RegistryKeyTraits {
  static HKEY invalid() noexcept { return nullptr; }
  static void release(HKEY key) noexcept { ::RegCloseKey(key); }
};
using ScopedRegistryKey = platform::ScopedHandle<HKEY, RegistryKeyTraits>;

struct ModuleTraits {
  static HMODULE invalid() noexcept { return nullptr; }
  static void release(HMODULE module) noexcept { ::FreeLibrary(module); }
};
using ScopedModule = platform::ScopedHandle<HMODULE, ModuleTraits>;

}  // namespace tessaly::shell::win32
