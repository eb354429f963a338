// The desktop app's default window icon: icon group 32512 of the executable
// at the large-icon size, read into the context's RGBA pixels. Safe off the
// main thread: it creates no window.
#if !defined(_WIN32)
#error "default_window_icon_win32.cpp is for Windows only"
#endif

#include <windows.h>

#include <utility>

#include "platform/handles_win32.hpp"
#include "shell/window_shell.hpp"

namespace tessaly::shell {
namespace {

using platform::win32::ScopedBitmap;
using platform::win32::ScopedIcon;

constexpr WORD kAppIconGroup = 32512;

}  // namespace

std::optional<WindowIcon> load_default_window_icon() {
  int width = ::GetSystemMetrics(SM_CXICON);
  int height = ::GetSystemMetrics(SM_CYICON);
  if (width <= 0) width = kLargeIconFallbackSize;
  if (height <= 0) height = kLargeIconFallbackSize;
  ScopedIcon icon(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconGroup),
                                                 IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
  if (!icon) return std::nullopt;
  ICONINFO info{};
  const bool have_info = ::GetIconInfo(icon.get(), &info) != FALSE;
  icon.reset();
  if (!have_info) return std::nullopt;
  // GetIconInfo hands over copies of the icon's bitmaps.
  const ScopedBitmap color(info.hbmColor);
  const ScopedBitmap mask(info.hbmMask);
  if (!color) return std::nullopt;

  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top-down
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  WindowIcon result;
  result.width = width;
  result.height = height;
  result.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  HDC screen = ::GetDC(nullptr);
  const int rows = ::GetDIBits(screen, color.get(), 0, static_cast<UINT>(height), result.rgba.data(), &format,
                               DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  if (rows != height) return std::nullopt;
  for (std::size_t i = 0; i + 3 < result.rgba.size(); i += 4) std::swap(result.rgba[i], result.rgba[i + 2]);
  return result;
}

}  // namespace tessaly::shell
