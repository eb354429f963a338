#pragma once
// Finds the installed WebView2 runtime and creates web view environments
// from it. This replaces the SDK's loader library, which mingw-w64 cannot
// link: the runtime's location comes from the registry entries its updater
// keeps, and its client library creates the environment.
//
// Only the stable runtime is looked for, and nothing of ours overrides the
// lookup: no environment variable, no registry value and no file of the
// program's own is read. What the runtime reads once it is loaded (its
// policies in the registry, for instance) is its own business.

#include <windows.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "WebView2.h"
#include "platform/handles_win32.hpp"

namespace tessaly::shell::win32 {

using platform::win32::ScopedModule;
using platform::win32::ScopedRegistryKey;

struct WebView2Runtime {
  // The runtime's version folder, as the registry names it.
  std::filesystem::path folder;
  // The last element of that folder: the runtime's version.
  std::wstring version;
  // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::filesystem::path client_library;
};

// Looks in the current user's registry, then the machine's (the 32-bit view
// of each, where the updater writes), and returns the first runtime whose
// client library exists. Empty when no runtime is installed.
std::optional<WebView2Runtime> find_webview2_runtime();

// The HRESULT for "no runtime installed".
inline const HRESULT kWebView2RuntimeNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// A loaded runtime client library. Move-only; the library is unloaded when
// the loader is destroyed, so the loader must outlive every environment,
// controller and web view made through it (the window shell keeps it for the
// life of the process).
class WebView2Loader {
 public:
  // Finds the runtime and loads its client library. The error is
  // kWebView2RuntimeNotFound when no runtime is installed, else the failure
  // of loading the library or finding its creation function.
  static std::expected<WebView2Loader, HRESULT> load();

  // Starts creating an environment whose user data (profile, caches) lives
  // in `user_data_folder`, with default options. On success the runtime
  // calls `handler` later, from the calling thread's message loop, never
  // from inside this call; on failure it is not called. Call on the UI
  // thread, with COM initialised as a single-threaded apartment.
  HRESULT create_environment(const std::filesystem::path& user_data_folder,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

  const WebView2Runtime& runtime() const noexcept { return runtime_; }

  using CreateFunction = HRESULT(STDMETHODCALLTYPE*)(
      bool, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

 private:
  WebView2Loader(WebView2Runtime runtime, ScopedModule module, CreateFunction create) noexcept;

  WebView2Runtime runtime_;
  ScopedModule module_;
  CreateFunction create_ = nullptr;
};

// The whole road at once: find, load and start creating an environment, the
// way the SDK's CreateCoreWebView2Environment does. The loader it returns
// holds the client library and must be kept as above.
std::expected<WebView2Loader, HRESULT> create_webview2_environment(
    const std::filesystem::path& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace tessaly::shell::win32
