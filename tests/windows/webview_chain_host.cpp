// A small Win32 host of a web view, built on the runtime loader the way the
// window shell will be: a real window, then environment -> controller ->
// settings -> handlers -> document script (waiting for its completion) ->
// navigation. It answers every web message with a reply that quotes it, and
// closes when a message's string is "close". Handlers must arrive on the
// main thread and never inside a call the host is making into the runtime.
//
// Exit status: 0 when closed by a "close" message, 2 when a step failed,
// 3 when nothing closed it within a minute, 4 when a handler arrived on
// another thread or re-entrantly. What went wrong goes to standard error.

#include <windows.h>

#include <cstdio>
#include <string>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/webview2_loader.hpp"

namespace {

using tessaly::shell::win32::ComPtr;
using tessaly::shell::win32::make_handler;

constexpr wchar_t kPage[] = L"http://localhost:1430/index.html";
constexpr wchar_t kScript[] = L"window.__tessalyHost = 'win32';";

// Set once CreateWindowExW has returned. Handlers have no state of their own, so they reach the
// window and the web view through these globals.
HWND main_window = nullptr;
DWORD main_thread = 0;
// Starts at the timeout value, so the timer path only has to destroy the window. The other endings
// store their own status before they do so.
int exit_status = 3;
// A count and not a flag, so that nested calls work: 0, 1, 2, then back to 1 while the outer call
// is still running.
int calls_in_progress = 0;
// Empty until the completion handlers fill them in the order declared, and emptied again on
// WM_DESTROY.
ComPtr<ICoreWebView2Environment> environment;
ComPtr<ICoreWebView2Controller> controller;
ComPtr<ICoreWebView2> web_view;

// DestroyWindow runs the WM_DESTROY branch before it returns, so the three global pointers are
// already empty when this comes back. Callers must return without touching them.
void fail(const char* step, HRESULT result) {
  // The cast matches %lx, since HRESULT is a signed long. E_FAIL prints as 0x80004005.
  std::fprintf(stderr, "webview_chain_host: %s failed: 0x%08lx\n", step, static_cast<unsigned long>(result));
  exit_status = 2;
  ::DestroyWindow(main_window);
}

// Every call into the runtime goes through here, so a handler can tell
// whether it was called from inside one.
template <typename Call>
auto call(Call&& runtime_call) {
  ++calls_in_progress;
  auto result = runtime_call();
  --calls_in_progress;
  return result;
}

// Each handler asks this first and must do no further work on false, because by then the run has
// been given up with status 4.
bool handler_context_ok(const char* handler) {
  if (::GetCurrentThreadId() == main_thread && calls_in_progress == 0) return true;
  std::fprintf(stderr, "webview_chain_host: %s ran %s\n", handler,
               calls_in_progress > 0 ? "inside a call into the runtime" : "on another thread");
  exit_status = 4;
  ::DestroyWindow(main_window);
  return false;
}

// Takes ownership of a string the runtime allocated: the text is copied first, then the original
// is freed, so the caller's pointer is dead afterwards. A null pointer gives an empty string, and
// CoTaskMemFree accepts null.
std::wstring take(LPWSTR text) {
  std::wstring result = text != nullptr ? text : L"";
  ::CoTaskMemFree(text);
  return result;
}

// JSON string for `text` (ASCII is all the test sends).
std::wstring json_string(const std::wstring& text) {
  // Escapes only quotes and backslashes, so the text must hold no control characters. The input
  // a"b comes out as "a\"b", outer quotes included.
  std::wstring result = L"\"";
  for (wchar_t c : text) {
    if (c == L'"' || c == L'\\') result += L'\\';
    result += c;
  }
  return result + L"\"";
}

HRESULT on_web_message(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (!handler_context_ok("WebMessageReceived")) return S_OK;
  LPWSTR raw = nullptr;
  args->get_Source(&raw);
  const std::wstring source = take(raw);
  // take has freed the old string. Clearing the pointer keeps it from being freed again if the
  // next getter writes nothing.
  raw = nullptr;
  std::wstring text;
  // This succeeds only when the page posted a string. For an object such as {"a":1} the other
  // branch takes its JSON, and the prefix keeps such a message from ever matching "close".
  if (SUCCEEDED(args->TryGetWebMessageAsString(&raw))) {
    text = take(raw);
  } else {
    args->get_WebMessageAsJson(&raw);
    text = L"not a string: " + take(raw);
  }
  const std::wstring reply = L"{\"source\":" + json_string(source) + L",\"echo\":" + json_string(text) + L"}";
  // The reply goes out before the text is compared, so even "close" is answered, and status 0 also
  // means that the last reply was accepted.
  if (const HRESULT result = call([&] { return web_view->PostWebMessageAsJson(reply.c_str()); }); FAILED(result)) {
    fail("PostWebMessageAsJson", result);
  } else if (text == L"close") {
    exit_status = 0;
    ::DestroyWindow(main_window);
  }
  return S_OK;
}

HRESULT on_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Marking the request as handled without supplying a window means that none opens.
  if (handler_context_ok("NewWindowRequested")) args->put_Handled(TRUE);
  return S_OK;
}

HRESULT on_navigation_starting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
  if (!handler_context_ok("NavigationStarting")) return S_OK;
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::wstring uri = take(raw);
  if (uri.rfind(L"file:", 0) == 0) args->put_Cancel(TRUE);
  return S_OK;
}

// Answers the page's documents itself, with a header of its own, the way
// the shell will add its content security policy.
HRESULT on_web_resource(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!handler_context_ok("WebResourceRequested")) return S_OK;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT result = call([&] {
    // The null stream means a response without a body, only status and header.
    return environment->CreateWebResourceResponse(nullptr, 200, L"OK", L"Content-Security-Policy: default-src 'self'",
                                                  response.put());
  });
  if (FAILED(result)) {
    fail("CreateWebResourceResponse", result);
  } else {
    // With a response set, the runtime uses it instead of fetching the document from the network.
    args->put_Response(response.get());
  }
  return S_OK;
}

// Runs once the controller exists. In each group the first failure skips the remaining steps, and
// a single check at the end reports it. Handlers and settings come before navigation, so the first
// page load is already subject to them.
void set_up_web_view() {
  RECT bounds{};
  ::GetClientRect(main_window, &bounds);
  // Any WM_SIZE that came before the controller existed was ignored, so the initial size has to be
  // set here.
  HRESULT result = call([&] { return controller->put_Bounds(bounds); });
  if (SUCCEEDED(result)) result = call([&] { return controller->put_IsVisible(TRUE); });
  // An optional interface: a runtime without it just skips this step, and that is no failure. The
  // colour has alpha 0, which makes the background transparent.
  if (auto controller2 = controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    if (SUCCEEDED(result)) result = call([&] { return controller2->put_DefaultBackgroundColor({0, 0, 0, 0}); });
  }
  if (SUCCEEDED(result)) result = call([&] { return controller->get_CoreWebView2(web_view.put()); });
  if (FAILED(result)) return fail("controller set-up", result);

  ComPtr<ICoreWebView2Settings> settings;
  result = call([&] { return web_view->get_Settings(settings.put()); });
  if (SUCCEEDED(result)) result = call([&] { return settings->put_IsZoomControlEnabled(FALSE); });
  if (SUCCEEDED(result)) result = call([&] { return settings->put_AreDefaultContextMenusEnabled(FALSE); });
  if (SUCCEEDED(result)) result = call([&] { return settings->put_IsScriptEnabled(TRUE); });
  if (SUCCEEDED(result)) result = call([&] { return settings->put_IsWebMessageEnabled(TRUE); });
  if (auto settings3 = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    if (SUCCEEDED(result)) result = call([&] { return settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE); });
  }
  if (FAILED(result)) return fail("settings", result);

  // No handler is removed one by one, so each registration may overwrite the token of the one
  // before.
  EventRegistrationToken token{};
  result = call([&] {
    return web_view->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(IID_ICoreWebView2WebMessageReceivedEventHandler,
                                                                  on_web_message)
            .get(),
        &token);
  });
  if (SUCCEEDED(result)) {
    result = call([&] {
      return web_view->add_NewWindowRequested(
          make_handler<ICoreWebView2NewWindowRequestedEventHandler>(IID_ICoreWebView2NewWindowRequestedEventHandler,
                                                                    on_new_window)
              .get(),
          &token);
    });
  }
  if (SUCCEEDED(result)) {
    result = call([&] {
      return web_view->add_NavigationStarting(
          make_handler<ICoreWebView2NavigationStartingEventHandler>(IID_ICoreWebView2NavigationStartingEventHandler,
                                                                    on_navigation_starting)
              .get(),
          &token);
    });
  }
  if (SUCCEEDED(result)) {
    result = call([&] {
      // WebResourceRequested is raised only for requests that match a filter. This one covers
      // documents from the page's own origin, not its scripts or images.
      return web_view->AddWebResourceRequestedFilter(L"http://localhost:1430/*",
                                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    });
  }
  if (SUCCEEDED(result)) {
    result = call([&] {
      return web_view->add_WebResourceRequested(
          make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
              IID_ICoreWebView2WebResourceRequestedEventHandler, on_web_resource)
              .get(),
          &token);
    });
  }
  if (FAILED(result)) return fail("adding handlers", result);

  auto script_added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [](HRESULT added, LPCWSTR) {
        if (!handler_context_ok("script added")) return S_OK;
        if (FAILED(added)) {
          fail("adding the document script", added);
        } else if (const HRESULT navigated = call([] { return web_view->Navigate(kPage); }); FAILED(navigated)) {
          fail("Navigate", navigated);
        }
        return S_OK;
      });
  result = call([&] { return web_view->AddScriptToExecuteOnDocumentCreated(kScript, script_added.get()); });
  if (FAILED(result)) fail("AddScriptToExecuteOnDocumentCreated", result);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      // Sizes arrive while the window is being shown, long before there is a controller, and again
      // after it is released.
      if (controller) {
        RECT bounds{};
        ::GetClientRect(window, &bounds);
        call([&] { return controller->put_Bounds(bounds); });
      }
      return 0;
    case WM_TIMER:
      std::fputs("webview_chain_host: no close message within a minute\n", stderr);
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // Close comes before the references are dropped, since it shuts the web view down while its
      // parent window still exists.
      if (controller) call([] { return controller->Close(); });
      web_view.reset();
      controller.reset();
      environment.reset();
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int main() {
  // Must be set before anything can call a handler, since handler_context_ok compares against it.
  main_thread = ::GetCurrentThreadId();
  // The web view needs a single-threaded apartment, and its handlers are delivered through this
  // thread's message loop.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TessalyChainHost";
  window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  ::RegisterClassW(&window_class);
  main_window = ::CreateWindowExW(0, window_class.lpszClassName, L"web view chain", WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr, nullptr, window_class.hInstance,
                                  nullptr);
  if (main_window == nullptr) {
    std::fprintf(stderr, "webview_chain_host: no window (error %lu)\n", ::GetLastError());
    return 2;
  }
  ::ShowWindow(main_window, SW_SHOW);
  ::SetTimer(main_window, 1, 60000, nullptr);

  auto environment_created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [](HRESULT created, ICoreWebView2Environment* created_environment) {
        if (!handler_context_ok("environment created")) return S_OK;
        if (FAILED(created)) {
          fail("creating the environment", created);
          return S_OK;
        }
        // The argument is only lent for the length of the callback, so the global needs a
        // reference of its own.
        environment = ComPtr<ICoreWebView2Environment>::share(created_environment);
        auto controller_created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [](HRESULT made, ICoreWebView2Controller* made_controller) {
              if (!handler_context_ok("controller created")) return S_OK;
              if (FAILED(made)) {
                fail("creating the controller", made);
                return S_OK;
              }
              controller = ComPtr<ICoreWebView2Controller>::share(made_controller);
              set_up_web_view();
              return S_OK;
            });
        const HRESULT started =
            call([&] { return environment->CreateCoreWebView2Controller(main_window, controller_created.get()); });
        if (FAILED(started)) fail("CreateCoreWebView2Controller", started);
        // Failures are reported through exit_status, so the runtime gets S_OK either way.
        return S_OK;
      });

  // The loader holds the runtime library; it stays loaded until main returns.
  // The web view's data in the temporary folder, never beside this program.
  wchar_t temp[MAX_PATH + 1] = {};
  const std::filesystem::path data =
      std::filesystem::path(std::wstring(temp, ::GetTempPathW(MAX_PATH + 1, temp))) / L"webview_chain_host";
  auto loader = call(
      [&] { return tessaly::shell::win32::create_webview2_environment(data, environment_created.get()); });
  // On failure the window is destroyed here and the quit message is already queued, so the loop
  // below ends and status 2 is returned.
  if (!loader) {
    fail("creating the environment", loader.error());
  }

  MSG message;
  // GetMessageW gives 0 for the quit message and -1 for an error, and both end the loop.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  ::CoUninitialize();
  return exit_status;
}
