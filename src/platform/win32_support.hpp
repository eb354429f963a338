#pragma once
// Small pieces every Win32 file of the platform layer uses: UTF-8 <-> UTF-16,
// the system's text for an error code, and the owner type for HANDLEs.
// Windows only; include it from *_win32.cpp files alone.
#if !defined(_WIN32)
#error "win32_support.hpp is for Windows only"
#endif

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/handles_win32.hpp"

namespace tessaly::platform::win32 {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The system's text for `code`, in the user's language, without the line
// break that FormatMessage appends; "Unknown error" when it has none.
std::string system_message(DWORD code);

// "{system message} (os error {code})".
std::string error_description(DWORD code);

// The same for a code whose text is in a system module's message table
// (WinHTTP's 12xxx codes, in winhttp.dll): the module's text first, the
// system's after; as error_description(code) when `module` is null.
std::string error_description(DWORD code, HMODULE module);

// The text a Win32 call writes into a wide buffer, where the call takes the
// buffer and its size and returns the length written, the size it needs
// (when that is larger), or 0 on failure. A result as long as the buffer is
// taken as cut short, and asked again with more room. Empty on failure.
template <typename Fill>
std::wstring wide_string_from(Fill fill) {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(std::max<std::size_t>(length, buffer.size() * 2));
  }
}

}  // namespace tessaly::platform::win32
