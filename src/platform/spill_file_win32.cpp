// Windows spill files: a file of its own in the user's temporary folder,
// opened for this process alone, that the system deletes when its handle
// closes and keeps in the cache where it can (a temporary file).
#if !defined(_WIN32)
#error "spill_file_win32.cpp is for Windows only"
#endif

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <utility>

#include "platform/spill_file.hpp"
#include "platform/win32_support.hpp"

namespace tessaly::platform {
namespace {

using win32::OwnedHandle;

OwnedHandle open_temporary() {
  const std::wstring folder = win32::wide_string_from([](wchar_t* data, DWORD size) { return ::GetTempPathW(size, data); });
  if (folder.empty()) return {};
  static std::atomic<unsigned> counter{0};
  // A fresh name: CREATE_NEW never opens a file that is there already.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring name = folder + L"tessaly-text-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++) + L".tmp";
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) return OwnedHandle(file);
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

// One call's worth at most: ReadFile and WriteFile take a DWORD.
constexpr std::size_t kLargestCall = std::size_t{1} << 30;

class Win32SpillFile final : public SpillFile {
 public:
  explicit Win32SpillFile(OwnedHandle file) : file_(std::move(file)) {}

  bool append(std::string_view bytes) noexcept override {
    std::uint64_t at = size_;
    while (!bytes.empty()) {
      OVERLAPPED where = at_offset(at);
      DWORD written = 0;
      const auto count = static_cast<DWORD>(std::min(bytes.size(), kLargestCall));
      if (!::WriteFile(file_.get(), bytes.data(), count, &written, &where) || written == 0) {
        // What a short write put after the old end is past size(): cut off.
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size_);
        if (::SetFilePointerEx(file_.get(), end, nullptr, FILE_BEGIN)) ::SetEndOfFile(file_.get());
        return false;
      }
      at += written;
      bytes.remove_prefix(written);
    }
    size_ = at;
    return true;
  }

  std::uint64_t size() const noexcept override { return size_; }

  std::size_t read_at(std::uint64_t offset, std::span<char> into) const override {
    OVERLAPPED where = at_offset(offset);
    DWORD read = 0;
    const auto count = static_cast<DWORD>(std::min(into.size(), kLargestCall));
    if (!::ReadFile(file_.get(), into.data(), count, &read, &where)) {
      throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "reading a temporary file");
    }
    // (A read at the end succeeds with nothing read.)
    if (read == 0) {
      throw std::system_error(static_cast<int>(ERROR_HANDLE_EOF), std::system_category(), "reading a temporary file");
    }
    return read;
  }

 private:
  OwnedHandle file_;
  std::uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<SpillFile> make_spill_file() {
  OwnedHandle file = open_temporary();
  if (!file) return nullptr;
  return std::make_unique<Win32SpillFile>(std::move(file));
}

}  // namespace tessaly::platform
