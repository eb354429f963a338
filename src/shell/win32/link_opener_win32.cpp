// The link opener on Windows. Called on the UI thread, where COM is
// initialised as a single-threaded apartment (window_shell_win32.cpp).
#include "shell/win32/link_opener_win32.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>

#include "platform/win32_support.hpp"
#include "shell/services/reveal.hpp"

namespace tessaly::shell::win32 {

using platform::win32::error_description;
using platform::win32::to_wide;

std::expected<void, std::string> ShellLinkOpener::open_url(const std::string& url) {
  const std::wstring target = to_wide(url);
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof(execute);
  // Returns once the handler has been started; no error box of the shell's.
  execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = nullptr;  // the default verb of the URL's scheme
  execute.lpFile = target.c_str();
  execute.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&execute)) return std::unexpected(error_description(::GetLastError()));
  return {};
}

std::expected<void, std::string> ShellLinkOpener::reveal_item_in_dir(const std::string& path) {
  const std::wstring item = to_wide(path);
  if (auto checked = check_item_to_reveal(std::filesystem::path(item), path); !checked) return checked;
  PIDLIST_ABSOLUTE raw = nullptr;
  HRESULT result = ::SHParseDisplayName(item.c_str(), nullptr, &raw, 0, nullptr);
  const platform::win32::ScopedItemIdList list(raw);
  if (SUCCEEDED(result)) result = ::SHOpenFolderAndSelectItems(list.get(), 0, nullptr, 0);
  if (FAILED(result)) return std::unexpected("Explorer could not show " + path + ": " + error_description(static_cast<DWORD>(result)));
  return {};
}

}  // namespace tessaly::shell::win32
