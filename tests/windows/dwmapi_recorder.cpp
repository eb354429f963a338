// A stand-in for dwmapi.dll, for tests of the app under Wine, whose own
// DwmExtendFrameIntoClientArea does nothing and shows nobody the margins.
// Copied over the prefix's system32\dwmapi.dll and loaded in place of Wine's
// (WINEDLLOVERRIDES=dwmapi=n), it appends one JSON object a line to
// dwmapi-calls.jsonl beside itself for every frame extension:
//   {"call":"DwmExtendFrameIntoClientArea","window":N,"left":L,"right":R,"top":T,"bottom":B}
// and answers as DWM with composition on does. The app looks every DWM
// function up at run time; these are the ones it may ask for.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Margins {
  int left, right, top, bottom;
};

std::wstring log_path() {
  HMODULE self = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&log_path), &self);
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"dwmapi-calls.jsonl";
}

void record(const char* line) {
  if (FILE* log = ::_wfopen(log_path().c_str(), L"ab")) {
    std::fputs(line, log);
    std::fputc('\n', log);
    std::fclose(log);
  }
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT WINAPI DwmExtendFrameIntoClientArea(HWND window, const Margins* margins) {
  if (margins == nullptr) return E_INVALIDARG;
  char line[256];
  std::snprintf(line, sizeof(line),
                "{\"call\":\"DwmExtendFrameIntoClientArea\",\"window\":%llu,\"left\":%d,\"right\":%d,"
                "\"top\":%d,\"bottom\":%d}",
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)), margins->left,
                margins->right, margins->top, margins->bottom);
  record(line);
  return ::IsWindow(window) ? S_OK : E_HANDLE;
}

__declspec(dllexport) HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled) {
  if (enabled == nullptr) return E_INVALIDARG;
  *enabled = TRUE;
  return S_OK;
}

__declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND, DWORD, LPCVOID, DWORD) { return S_OK; }

__declspec(dllexport) HRESULT WINAPI DwmGetWindowAttribute(HWND, DWORD, PVOID, DWORD) { return E_NOTIMPL; }

__declspec(dllexport) BOOL WINAPI DwmDefWindowProc(HWND, UINT, WPARAM, LPARAM, LRESULT* result) {
  if (result != nullptr) *result = 0;
  return FALSE;
}

__declspec(dllexport) HRESULT WINAPI DwmFlush() { return S_OK; }

}  // extern "C"
