#pragma once
// The owners of every Win32 handle the program holds: kernel objects,
// registry keys, modules, windows, menus, icons, bitmaps, WinHTTP handles,
// attribute lists and memory COM and the shell hand over. Windows only.
#if !defined(_WIN32)
#error "handles_win32.hpp is for Windows only"
#endif

#include <windows.h>
#include <objbase.h>
#include <shtypes.h>
#include <winhttp.h>

#include "platform/handle.hpp"

namespace tessaly::platform::win32 {

namespace release {
inline void handle(HANDLE value) noexcept { ::CloseHandle(value); }
inline void registry_key(HKEY value) noexcept { ::RegCloseKey(value); }
inline void module(HMODULE value) noexcept { ::FreeLibrary(value); }
inline void window(HWND value) noexcept { ::DestroyWindow(value); }
inline void menu(HMENU value) noexcept { ::DestroyMenu(value); }
inline void icon(HICON value) noexcept { ::DestroyIcon(value); }
inline void gdi_object(HGDIOBJ value) noexcept { ::DeleteObject(value); }
inline void internet(HINTERNET value) noexcept { ::WinHttpCloseHandle(value); }
inline void attribute_list(LPPROC_THREAD_ATTRIBUTE_LIST value) noexcept {
  ::DeleteProcThreadAttributeList(value);
}
inline void co_task_memory(void* value) noexcept { ::CoTaskMemFree(value); }
}  // namespace release

// Every HANDLE is normalised to nullptr when invalid (CreateFileW's
// INVALID_HANDLE_VALUE included) before it is owned, so one type fits all.
using OwnedHandle = Handle<HANDLE, &release::handle>;
using ScopedRegistryKey = Handle<HKEY, &release::registry_key>;
using ScopedModule = Handle<HMODULE, &release::module>;
using ScopedWindow = Handle<HWND, &release::window>;
using ScopedMenu = Handle<HMENU, &release::menu>;
using ScopedIcon = Handle<HICON, &release::icon>;
using ScopedBitmap = Handle<HBITMAP, &release::gdi_object>;
using ScopedInternet = Handle<HINTERNET, &release::internet>;
using ScopedAttributeList = Handle<LPPROC_THREAD_ATTRIBUTE_LIST, &release::attribute_list>;
// A string COM allocated (SHGetKnownFolderPath, the web view's getters).
using CoTaskText = Handle<wchar_t*, &release::co_task_memory>;
// An item id list the shell allocated (SHParseDisplayName).
using ScopedItemIdList = Handle<PIDLIST_ABSOLUTE, &release::co_task_memory>;

}  // namespace tessaly::platform::win32
