// The functions of system DLLs that the backend looks up at run time
// (system_functions_win32.hpp): each looked up once, the module kept loaded
// for the life of the process.
#if !defined(_WIN32)
#error "system_functions_win32.cpp is for Windows only"
#endif

#include "shell/win32/system_functions_win32.hpp"

namespace tessaly::shell::win32 {
namespace {

// A function of a system DLL, looked up at run time; null when this Windows
// lacks it. The module stays loaded for the life of the process.
template <typename Function>
Function system_function(const wchar_t* module_name, const char* name) {
  HMODULE module = ::GetModuleHandleW(module_name);
  if (module == nullptr) module = ::LoadLibraryExW(module_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // GetProcAddress hands back every export as one generic function type.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

int system_dpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : kDefaultDpi;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDefaultDpi;
}

}  // namespace

void become_dpi_aware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (auto set_context = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;
  }
  using SetAwareness = HRESULT(WINAPI*)(int);
  if (auto set_awareness = system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
    constexpr int kPerMonitorAware = 2;
    if (SUCCEEDED(set_awareness(kPerMonitorAware))) return;
  }
  ::SetProcessDPIAware();
}

int window_dpi(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const auto get_dpi = system_function<GetDpi>(L"user32.dll", "GetDpiForWindow");
  if (get_dpi != nullptr && window != nullptr) {
    if (const UINT dpi = get_dpi(window); dpi > 0) return static_cast<int>(dpi);
  }
  return system_dpi();
}

int monitor_dpi(HMONITOR monitor) {
  using GetDpi = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto get_dpi = system_function<GetDpi>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  constexpr int kEffectiveDpi = 0;
  if (get_dpi != nullptr && SUCCEEDED(get_dpi(monitor, kEffectiveDpi, &x, &y)) && x > 0) {
    return static_cast<int>(x);
  }
  return system_dpi();
}

int system_metric(int index, int dpi) {
  using GetMetric = int(WINAPI*)(int, UINT);
  static const auto get_metric = system_function<GetMetric>(L"user32.dll", "GetSystemMetricsForDpi");
  if (get_metric != nullptr) return get_metric(index, static_cast<UINT>(dpi));
  return ::GetSystemMetrics(index);
}

int resize_frame(int dpi) { return system_metric(SM_CXSIZEFRAME, dpi) + system_metric(SM_CXPADDEDBORDER, dpi); }

void extend_frame_into_client_area(HWND window, int margin) {
  struct Margins {
    int left, right, top, bottom;
  };
  using Extend = HRESULT(WINAPI*)(HWND, const Margins*);
  static const auto extend = system_function<Extend>(L"dwmapi.dll", "DwmExtendFrameIntoClientArea");
  if (extend == nullptr) return;
  const Margins margins{margin, margin, margin, margin};
  extend(window, &margins);
}

}  // namespace tessaly::shell::win32
