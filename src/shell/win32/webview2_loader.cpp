#include "shell/win32/webview2_loader.hpp"

#include <array>
#include <utility>

namespace tessaly::shell::win32 {
namespace {

// The updater's client state of the stable runtime. Beta, dev and canary
// channels have keys of their own, which a product build does not use.
constexpr wchar_t kClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kLocationValue[] = L"EBWebView";
constexpr wchar_t kClientLibrary[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr char kCreateExport[] = "CreateWebViewEnvironmentWithOptionsInternal";
constexpr int kInstalledRuntime = 0;

std::optional<std::wstring> read_location(HKEY hive) {
  HKEY raw = nullptr;
  if (::RegOpenKeyExW(hive, kClientStateKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &raw) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const ScopedRegistryKey key(raw);
  // The value can change between the two calls; try again when it grew.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD bytes = 0;
    if (::RegGetValueW(key.get(), nullptr, kLocationValue, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    const LSTATUS status =
        ::RegGetValueW(key.get(), nullptr, kLocationValue, RRF_RT_REG_SZ, nullptr, text.data(), &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return std::nullopt;
    // RegGetValueW counts the terminating NUL, which it guarantees.
    text.resize(bytes / sizeof(wchar_t) > 0 ? bytes / sizeof(wchar_t) - 1 : 0);
    return text;
  }
  return std::nullopt;
}

bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<WebView2Runtime> runtime_at(std::wstring location) {
  while (!location.empty() && (location.back() == L'\\' || location.back() == L'/')) location.pop_back();
  if (location.empty()) return std::nullopt;
  std::filesystem::path folder(location);
  std::filesystem::path client_library = folder / kClientLibrary;
  if (!is_file(client_library)) return std::nullopt;
  return WebView2Runtime{.folder = folder,
                         .version = folder.filename().wstring(),
                         .client_library = std::move(client_library)};
}

}  // namespace

std::optional<WebView2Runtime> find_webview2_runtime() {
  for (HKEY hive : std::array{HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (auto location = read_location(hive)) {
      if (auto runtime = runtime_at(std::move(*location))) return runtime;
    }
  }
  return std::nullopt;
}

WebView2Loader::WebView2Loader(WebView2Runtime runtime, ScopedModule module, CreateFunction create) noexcept
    : runtime_(std::move(runtime)), module_(std::move(module)), create_(create) {}

std::expected<WebView2Loader, HRESULT> WebView2Loader::load() {
  auto runtime = find_webview2_runtime();
  if (!runtime) return std::unexpected(kWebView2RuntimeNotFound);
  // The altered search path lets the library find the DLLs beside it first.
  ScopedModule module(::LoadLibraryExW(runtime->client_library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!module) return std::unexpected(HRESULT_FROM_WIN32(::GetLastError()));
  const FARPROC address = ::GetProcAddress(module.get(), kCreateExport);
  if (address == nullptr) return std::unexpected(HRESULT_FROM_WIN32(::GetLastError()));
  // GetProcAddress hands back every export as one generic function type.
  const auto create = reinterpret_cast<CreateFunction>(reinterpret_cast<void*>(address));
  return WebView2Loader(std::move(*runtime), std::move(module), create);
}

HRESULT WebView2Loader::create_environment(
    const std::filesystem::path& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  if (handler == nullptr) return E_POINTER;
  if (user_data_folder.empty()) return E_INVALIDARG;
  // Never the runtime's default folder, which is beside the executable and
  // so often where the user may not write. Default options.
  return create_(true, kInstalledRuntime, user_data_folder.c_str(), nullptr, handler);
}

std::expected<WebView2Loader, HRESULT> create_webview2_environment(
    const std::filesystem::path& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  auto loader = WebView2Loader::load();
  if (!loader) return loader;
  if (const HRESULT result = loader->create_environment(user_data_folder, handler); FAILED(result)) {
    return std::unexpected(result);
  }
  return loader;
}

}  // namespace tessaly::shell::win32
