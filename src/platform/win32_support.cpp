// Win32 text conversions and error texts shared by the Win32 platform files.
#include "platform/win32_support.hpp"

#include <algorithm>
#include <memory>

#include "platform/process.hpp"

namespace tessaly::platform::win32 {

// Converts in two passes: the first call has no output buffer and only returns the size in UTF-16
// units, the second fills a string of that size. The input length is passed explicitly, so the
// view needs no terminating zero and none is counted.
std::wstring to_wide(std::string_view utf8) {
  // The API treats a length of zero as an error, so empty input is answered here.
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  // A failed size query returns 0, which leaves the result empty.
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  // For CP_UTF8 the last two arguments, default character and its flag, must be null, or the call
  // fails.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
  return utf8;
}

namespace {

std::string message_of(DWORD code, HMODULE module) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer
  // argument, hence the cast of &buffer. IGNORE_INSERTS leaves placeholders such as %1 as they
  // are, since no arguments are passed for them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
          (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0),
      module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "Unknown error";
  // Owns the buffer before to_utf8 allocates, so it is freed even if that throws.
  const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owner(buffer, &::LocalFree);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.remove_suffix(1);
  return to_utf8(text);
}

}  // namespace

std::string system_message(DWORD code) { return message_of(code, nullptr); }

std::string error_description(DWORD code) {
  return os_error_description(system_message(code), static_cast<long>(code));
}

std::string error_description(DWORD code, HMODULE module) {
  return os_error_description(message_of(code, module), static_cast<long>(code));
}

}  // namespace tessaly::platform::win32
