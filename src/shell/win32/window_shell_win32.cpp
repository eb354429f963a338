// The window shell on Windows: frameless Win32 windows, each hosting a
// WebView2 web view. This file holds the shell's life cycle (DPI awareness,
// COM, the runtime), the tasks other threads hand the UI thread, and the
// windows with their settings and their web views. The window procedure is
// in window_procedure_win32.cpp, the frame and the window controls in
// frame_win32.cpp, the functions looked up at run time in
// system_functions_win32.cpp, the icons in icons_win32.cpp, the web view in
// web_view_win32.cpp. What a call may do is shared code.
#if !defined(_WIN32)
#error "window_shell_win32.cpp is for Windows only"
#endif

#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <deque>
#include <functional>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/content/embedded_ui.hpp"
#include "shell/backend/shell_base.hpp"
#include "shell/win32/frame_win32.hpp"
#include "shell/win32/icons_win32.hpp"
#include "shell/win32/link_opener_win32.hpp"
#include "platform/win32_support.hpp"
#include "shell/win32/shell_window_win32.hpp"
#include "shell/win32/system_functions_win32.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "shell/win32/window_procedure_win32.hpp"

namespace tessaly::shell::win32 {
namespace {

using platform::win32::to_wide;

constexpr wchar_t kTaskWindowClass[] = L"TessalyUiTasks";
// To the task window: tasks are waiting. It carries nothing; the tasks are
// in the shell's queue.
constexpr UINT kRunTasks = WM_APP + 2;
constexpr char kRuntimeDownloadPage[] = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The web view's data (profile, caches): %LOCALAPPDATA%\{identifier}\EBWebView,
// made if missing. Never the runtime's default, beside the executable, where
// an installed program's user may not write. The error is the message.
std::expected<std::filesystem::path, std::string> web_view_data_folder(const std::string& identifier) {
  wchar_t* raw = nullptr;
  const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  const platform::win32::CoTaskText base(raw);  // the caller's to free even on failure
  if (FAILED(found) || !base) {
    return std::unexpected("the user's local application data folder, where the web view keeps its data, "
                           "could not be found (" + hresult_text(FAILED(found) ? found : E_POINTER) + ")");
  }
  std::filesystem::path folder = std::filesystem::path(base.get()) / to_wide(identifier) / L"EBWebView";
  const int made = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if ((made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) ||
      attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    const DWORD error = made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS
                            ? static_cast<DWORD>(made)
                            : DWORD{ERROR_DIRECTORY};
    return std::unexpected("the web view's data folder " + platform::win32::to_utf8(folder.wstring()) +
                           " could not be created (" + hresult_text(HRESULT_FROM_WIN32(error)) + ")");
  }
  return folder;
}

}  // namespace

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(result));
  return text;
}

class Win32WindowShell final : public ShellBase {
 public:
  // Before anything asks for sizes (the icon loader included).
  Win32WindowShell() { become_dpi_aware(); }

  std::expected<void, std::string> build(ApplicationContext context) override;

  int run() override;

  void post_to_ui_thread(std::function<void()> task) override;

  void window_destroyed(ShellWindow& window);

  // The browser process behind the web views has exited: they are made
  // anew, once; the second time, the loop ends with 101.
  void browser_process_exited();

  // The task window's message: runs the waiting tasks, oldest first.
  void run_posted_tasks();

 private:
  // Posts the task window its message unless one is on its way already.
  // With tasks_mutex_ held.
  void wake_task_window();

  void create_windows();
  bool create_window(const WindowConfig& config);
  // Starts creating the environment; once it exists, the open windows'
  // web views.
  void create_environment();
  void create_web_view(ShellWindow& window);
  // Once the web view exists: the keyboard focus the window has goes to it.
  void give_page_the_focus(ShellWindow& window);
  // Closes the web views and makes the environment and them anew.
  void recreate_web_views();
  // A window cannot be made: its message on standard error (and, when the
  // runtime is missing, a dialog first), then the loop ends with 101.
  void window_failed(const std::string& message, bool runtime_missing);
  // What a failure's message starts with once the web views had to be made
  // anew.
  std::string after_recreation() const;

  ShellLinkOpener desktop_opener_;
  // Holds the runtime's library: it lives as long as the shell, after every
  // web view made through it.
  std::optional<WebView2Loader> loader_;
  ComPtr<ICoreWebView2Environment> environment_;
  std::filesystem::path data_folder_;
  bool recreated_ = false;   // the web views were made anew once
  bool recreating_ = false;  // from the browser process's exit until the new environment exists
  std::list<ShellWindow> windows_;  // a list: entries never move
  // Tasks posted from any thread wait here until the task window, a
  // message-only window of the UI thread, gets its message. A message to a
  // window (not to the thread) is dispatched by every loop, a menu's or a
  // dialog's modal loop included.
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  HWND task_window_ = nullptr;
  bool wake_posted_ = false;
  bool loop_ended_ = false;
  int open_windows_ = 0;
  int status_ = 0;
  bool failed_ = false;
};

namespace {

LRESULT CALLBACK task_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == kRunTasks) {
    if (auto* shell = reinterpret_cast<Win32WindowShell*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      shell->run_posted_tasks();
    }
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

bool register_task_window_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = task_window_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kTaskWindowClass;
  return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// --- the shell ------------------------------------------------------------

std::expected<void, std::string> Win32WindowShell::build(ApplicationContext context) {
  // The web view wants a single-threaded apartment on its UI thread.
  if (const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      FAILED(result)) {
    return std::unexpected("COM could not be initialised on the UI thread (" + hresult_text(result) + ")");
  }
  if (!register_window_class() || !register_task_window_class()) {
    return std::unexpected("the window class could not be registered: " +
                           platform::win32::error_description(::GetLastError()));
  }
  const HWND task_window = ::CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                             ::GetModuleHandleW(nullptr), this);
  if (task_window == nullptr) {
    return std::unexpected("the window for the UI thread's tasks could not be created: " +
                           platform::win32::error_description(::GetLastError()));
  }
  {
    const std::lock_guard lock(tasks_mutex_);
    task_window_ = task_window;
    // Tasks posted before there was a window to wake.
    if (!tasks_.empty()) wake_task_window();
  }
  context_ = std::move(context);
  // The development server, or in a production build the app's own host
  // name, the only origin then trusted with the bridge.
  bridge_.emplace(context_->access_policy, ui_base_url(context_->ui_source, kCarriedUiUrlWindows), commands_);
  return {};
}

int Win32WindowShell::run() {
  create_windows();
  MSG message;
  while (open_windows_ > 0 && !failed_ && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // What is posted from now on, or still waits, never runs.
  HWND task_window = nullptr;
  {
    const std::lock_guard lock(tasks_mutex_);
    loop_ended_ = true;
    task_window = std::exchange(task_window_, nullptr);
  }
  if (task_window != nullptr) ::DestroyWindow(task_window);
  return status_;
}

void Win32WindowShell::post_to_ui_thread(std::function<void()> task) {
  // Kept even once the loop has ended: a task is not destroyed on the
  // thread that posts it, nor with the lock held.
  const std::lock_guard lock(tasks_mutex_);
  tasks_.push_back(std::move(task));
  wake_task_window();
}

void Win32WindowShell::wake_task_window() {
  if (task_window_ == nullptr || loop_ended_ || wake_posted_) return;
  wake_posted_ = ::PostMessageW(task_window_, kRunTasks, 0, 0) != FALSE;
}

void Win32WindowShell::run_posted_tasks() {
  // One at a time, the lock free while a task runs: a task may post more,
  // or run a loop of its own, which must see a new wake for them.
  while (true) {
    std::function<void()> task;
    {
      const std::lock_guard lock(tasks_mutex_);
      wake_posted_ = false;
      if (tasks_.empty() || loop_ended_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // Tasks must not throw; one that does must not unwind through the
      // system's code that called the window procedure.
    }
  }
}

void Win32WindowShell::window_failed(const std::string& message, bool runtime_missing) {
  if (failed_) return;
  failed_ = true;
  status_ = 101;
  std::cerr << message << '\n' << std::flush;
  if (runtime_missing) {
    const std::wstring text =
        L"The Microsoft Edge WebView2 runtime could not be found. Tessaly needs it to show its window.\n\n"
        L"Get it from Microsoft's WebView2 download page:\n" +
        to_wide(kRuntimeDownloadPage);
    const std::wstring title = to_wide(context_->identity.product_name);
    ::MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  }
  for (ShellWindow& window : windows_) {
    if (window.hwnd != nullptr) ::DestroyWindow(window.hwnd);
  }
  ::PostQuitMessage(status_);
}

void Win32WindowShell::create_windows() {
  bool any = false;
  for (const WindowConfig& config : context_->windows) any = any || config.create_at_start;
  if (!any) return;

  // Every window needs the runtime: without it, no window is shown. Only a
  // runtime that is not there gets the dialog: it is the one cause a user
  // can mend, by installing it.
  auto loader = WebView2Loader::load();
  if (!loader) {
    const bool missing = loader.error() == kWebView2RuntimeNotFound;
    window_failed(missing ? "the Microsoft Edge WebView2 runtime could not be found (" + hresult_text(loader.error()) +
                                "); get it from " + kRuntimeDownloadPage
                          : "the Microsoft Edge WebView2 runtime could not be loaded (" +
                                hresult_text(loader.error()) + ")",
                  missing);
    return;
  }
  loader_.emplace(std::move(*loader));
  auto folder = web_view_data_folder(context_->identity.identifier);
  if (!folder) {
    window_failed(folder.error(), false);
    return;
  }
  data_folder_ = std::move(*folder);

  for (const WindowConfig& config : context_->windows) {
    if (config.create_at_start && !create_window(config)) return;
  }
  create_environment();
}

std::string Win32WindowShell::after_recreation() const {
  return recreated_ ? "the web view's browser process exited, and making the web view anew failed: " : "";
}

void Win32WindowShell::create_environment() {
  const auto environment_failed = [this](HRESULT result) {
    window_failed(after_recreation() + "creating the web view environment with the data folder " +
                      platform::win32::to_utf8(data_folder_.wstring()) + " failed (" + hresult_text(result) + ")",
                  false);
  };
  auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this, environment_failed](HRESULT result, ICoreWebView2Environment* environment) {
        if (failed_) return S_OK;
        if (FAILED(result) || environment == nullptr) {
          environment_failed(FAILED(result) ? result : E_POINTER);
          return S_OK;
        }
        environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
        recreating_ = false;
        for (ShellWindow& window : windows_) {
          if (window.hwnd != nullptr) create_web_view(window);
        }
        return S_OK;
      });
  if (const HRESULT result = loader_->create_environment(data_folder_, created.get()); FAILED(result)) {
    environment_failed(result);
  }
}

void Win32WindowShell::browser_process_exited() {
  // Every web view of the environment reports it; the first report counts.
  if (failed_ || recreating_) return;
  if (recreated_) {
    window_failed("the web view's browser process exited again after the web view had been made anew once", false);
    return;
  }
  recreated_ = recreating_ = true;
  // Not from within the runtime's handler: once it has returned.
  post_to_ui_thread([this] { recreate_web_views(); });
}

void Win32WindowShell::recreate_web_views() {
  if (failed_) return;
  std::cerr << context_->identity.package_name << ": the web view's browser process exited; making the web view anew\n"
            << std::flush;
  for (ShellWindow& window : windows_) {
    if (window.hwnd != nullptr) close_web_view(window);
  }
  environment_.reset();
  create_environment();
}

bool Win32WindowShell::create_window(const WindowConfig& config) {
  ShellWindow& entry = windows_.emplace_back();
  entry.shell = this;
  entry.config = &config;
  entry.bridge = &*bridge_;

  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
  if (!config.maximizable || !config.resizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  if (!config.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  DWORD ex_style = config.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (config.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (!config.focusable) ex_style |= WS_EX_NOACTIVATE;

  // The size is the client area's, in logical pixels, at the DPI of the
  // monitor the window opens on; the window is that and its sizing border.
  // The client area is centred on that monitor's work area, and keeps its
  // size even where it is larger than the screen.
  const HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ::GetMonitorInfoW(monitor, &info);
  const int dpi = monitor_dpi(monitor);
  const SIZE frame = frame_extent(config, dpi);
  const int client_width = scaled(config.width, dpi);
  const int client_height = scaled(config.height, dpi);
  const int width = client_width + frame.cx;
  const int height = client_height + frame.cy;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (config.centered) {
    x = info.rcWork.left + (info.rcWork.right - info.rcWork.left - client_width) / 2 - frame.cx / 2;
    y = info.rcWork.top + (info.rcWork.bottom - info.rcWork.top - client_height) / 2;
  }

  const std::wstring title = to_wide(config.title);
  const HWND created = ::CreateWindowExW(ex_style, kWindowClass, title.c_str(), style, x, y, width, height, nullptr,
                                         nullptr, ::GetModuleHandleW(nullptr), &entry);
  if (created == nullptr) {
    // WM_NCCREATE may have named a window that creation then gave up on.
    entry.hwnd = nullptr;
    window_failed("the window \"" + config.label + "\" could not be created: " +
                      platform::win32::error_description(::GetLastError()),
                  false);
    return false;
  }
  ++open_windows_;
  // Makes Windows recompute the frame now that the window answers
  // WM_NCCALCSIZE, and holds the size the creation may have limited.
  ::SetWindowPos(entry.hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (!config.closable) ::EnableMenuItem(::GetSystemMenu(entry.hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  compose_frame(entry);
  if (config.always_on_bottom) {
    ::SetWindowPos(entry.hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (config.content_protected) {
    constexpr DWORD kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE
    ::SetWindowDisplayAffinity(entry.hwnd, kExcludeFromCapture);
  }
  if (context_->default_window_icon) {
    entry.icon = make_icon(*context_->default_window_icon);
    if (entry.icon) {
      ::SendMessageW(entry.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(entry.icon.get()));
      ::SendMessageW(entry.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(entry.icon.get()));
    }
  }
  entry.last_theme = entry.theme();
  wire(entry, desktop_opener_, [&entry](const std::string& message) { send_page_message(entry, message); },
       make_menu_presenter(entry), make_tray_presenter(entry));

  if (config.visible) {
    ::ShowWindow(entry.hwnd, config.maximized ? SW_SHOWMAXIMIZED
                                              : (config.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE));
    if (config.focus) entry.set_focus();
  }
  return true;
}

void Win32WindowShell::create_web_view(ShellWindow& window) {
  auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, &window](HRESULT result, ICoreWebView2Controller* controller) {
        if (failed_ || window.hwnd == nullptr) return S_OK;
        if (FAILED(result) || controller == nullptr) {
          window_failed(after_recreation() + "creating the web view of the window \"" + window.config->label +
                            "\" failed (" + hresult_text(FAILED(result) ? result : E_POINTER) + ")",
                        false);
          return S_OK;
        }
        window.controller = ComPtr<ICoreWebView2Controller>::share(controller);
        set_up_web_view(window, *context_, environment_.get(), intercept_link_clicks(), [this, &window](const std::string& what) {
          window_failed("the web view of the window \"" + window.config->label + "\" could not be set up: " + what,
                        false);
        });
        give_page_the_focus(window);
        return S_OK;
      });
  if (const HRESULT result = environment_->CreateCoreWebView2Controller(window.hwnd, created.get()); FAILED(result)) {
    window_failed(after_recreation() + "creating the web view of the window \"" + window.config->label +
                      "\" failed (" + hresult_text(result) + ")",
                  false);
  }
}

void Win32WindowShell::give_page_the_focus(ShellWindow& window) {
  // The window took the keyboard focus when it was shown, before there was
  // a web view to hand it to; WM_SETFOCUS hands it on from now on.
  if (failed_ || !window.controller || window.hwnd == nullptr || ::GetFocus() != window.hwnd) return;
  window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Win32WindowShell::window_destroyed(ShellWindow& window) {
  // The entry stays: handlers the runtime still holds may point at it.
  events_.remove_window(window.config->label);
  window.hwnd = nullptr;
  window.icon.reset();
  if (--open_windows_ == 0) ::PostQuitMessage(status_);
}

void window_destroyed(ShellWindow& window) { window.shell->window_destroyed(window); }

void browser_process_exited(ShellWindow& window) { window.shell->browser_process_exited(); }

}  // namespace tessaly::shell::win32

namespace tessaly::shell {

std::unique_ptr<WindowShell> create_window_shell() {
  return std::make_unique<win32::Win32WindowShell>();
}

}  // namespace tessaly::shell
