// The web view of a Win32 window (WebView2): its settings, the page scripts,
// the transport of page messages, what the view may navigate to and the
// content security policy of the UI's pages. What a call may do is decided
// by the shared code (page_bridge.cpp, page_calls.cpp).
#if !defined(_WIN32)
#error "web_view_win32.cpp is for Windows only"
#endif

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "shell/bridge/drag_events.hpp"
#include "shell/content/embedded_ui.hpp"
#include "shell/bridge/page_scripts.hpp"
#include "shell/content/waiting_page.hpp"
#include "shell/bridge/webview2_transport.hpp"
#include "shell/win32/document_fetch_win32.hpp"
#include "shell/win32/resource_requests_win32.hpp"
#include "platform/win32_support.hpp"
#include "shell/win32/shell_window_win32.hpp"

namespace tessaly::shell::win32 {
namespace {

using platform::win32::to_utf8;
using platform::win32::to_wide;

// Scripts added to the web view run in every document and every frame;
// ours run only in the top-level document of a page of the UI source.
std::string for_ui_pages_only(const Url& ui, const std::string& script) {
  return "if (window === window.top && location.origin === " + Json(page_origin(ui)).dump() + ") {\n" + script +
         "\n}\n";
}

HRESULT on_web_message(ShellWindow& window, ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Only the top-level document's messages arrive here (no frame has a
  // handler of ours); the sender's URI is the runtime's, not the page's word.
  LPWSTR raw = nullptr;
  args->get_Source(&raw);
  const std::string source = to_utf8(take_text(raw));
  raw = nullptr;
  std::string text;
  if (SUCCEEDED(args->TryGetWebMessageAsString(&raw))) {
    text = to_utf8(take_text(raw));
  } else if (raw = nullptr; SUCCEEDED(args->get_WebMessageAsJson(&raw))) {
    text = to_utf8(take_text(raw));  // not the bridge's: it posts texts only
  }
  const MessageFacts facts{.window_label = window.config->label, .page_url = source, .from_top_frame = true};
  if (is_drag_message(text)) {
    on_drag_message(window, text, facts, args);
    return S_OK;
  }
  // A command run by the worker answers later, by way of the UI thread:
  // by then the window may be gone, or show another page, whose bridge
  // numbers its calls afresh. The answer then goes nowhere.
  ShellWindow* const w = &window;
  const std::uint64_t page = window.page_number;
  const AnswerSender send = [w, page](const std::string& answer) {
    if (w->web_view && w->page_number == page) w->web_view->PostWebMessageAsJson(to_wide(answer).c_str());
  };
  // A text answer as a string of its own, behind the header the bridge
  // reads (webview2_transport.hpp): converted to UTF-16 once, never escaped.
  const TextAnswerSender send_text = [w, page, send](TextAnswer answer) {
    if (!w->web_view || w->page_number != page) return;
    const std::uint64_t call = answer.call_id;
    try {
      // The runtime takes the string up to its first NUL: a text that holds
      // one goes as an answer text, where it is escaped.
      if (holds_nul(answer.text)) {
        send(encode_answer(call, answer.ok ? CommandAnswer(std::move(answer.text))
                                           : CommandAnswer(std::unexpect, CommandError("", std::move(answer.text)))));
        return;
      }
      const std::wstring message = text_answer_message<wchar_t>(call, answer.ok, answer.text);
      answer.text = {};
      w->web_view->PostWebMessageAsString(message.c_str());
    } catch (const std::system_error& error) {
      // An error's part in a temporary file that cannot be read back.
      send(encode_answer(call, CommandAnswer(std::unexpect, std::string("the answer could not be handed to the page: ") +
                                                                 error.what())));
    }
  };
  window.bridge->deliver(text, facts, window.services, send, send_text);
  return S_OK;
}

// Messages and the timer of the wait for the web UI.
constexpr UINT kShowWaitingPage = WM_APP + 40;
constexpr UINT kUiProbed = WM_APP + 41;
constexpr UINT_PTR kRetryTimer = 0x7e55;

// The app's own origin in a development build holds only the waiting page:
// shown when the host asks for it, closing the window through its Close
// link, and refused to every page that navigates there on its own. True
// when the navigation was cancelled.
bool decide_own_origin(ShellWindow& window, const std::wstring& uri) {
  ShellWindow::UiWait& wait = window.ui_wait;
  if (!wait.enabled || uri.compare(0, wait.own_origin.size() + 1, wait.own_origin + L"/") != 0) return false;
  if (uri == wait.waiting_url && wait.requested) {
    wait.requested = false;
    return false;
  }
  if (wait.waiting && is_waiting_close_url(to_utf8(uri), to_utf8(wait.own_origin))) window.close();
  return true;
}

// The window's page could not be fetched: the waiting page, and a probe of
// the server every second until it answers.
void ui_unanswered(ShellWindow& window) {
  ShellWindow::UiWait& wait = window.ui_wait;
  if (wait.waiting || window.hwnd == nullptr) return;
  wait.waiting = true;
  // Not from within the runtime's resource callback: once it has returned.
  ::PostMessageW(window.hwnd, kShowWaitingPage, 0, 0);
}

struct Probe {
  HWND hwnd;
  Url server;
  std::wstring page;
};

// On a thread of its own: a development server that is not there can take
// Windows a second or two to refuse.
DWORD WINAPI probe_ui(LPVOID data) {
  const std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  const bool answers = ui_document_answers(probe->server, probe->page);
  ::PostMessageW(probe->hwnd, kUiProbed, answers ? 1 : 0, 0);
  return 0;
}

void start_probe(ShellWindow& window) {
  ShellWindow::UiWait& wait = window.ui_wait;
  if (wait.probing) return;
  auto probe = std::make_unique<Probe>(Probe{window.hwnd, wait.server, wait.ui_page});
  // The thread runs on its own: its handle is not kept.
  const platform::win32::OwnedHandle thread(::CreateThread(nullptr, 0, probe_ui, probe.get(), 0, nullptr));
  if (!thread) return;  // tried again at the next tick
  (void)probe.release();  // the thread's now
  wait.probing = true;
}

HRESULT on_navigation_starting(ShellWindow& window, ICoreWebView2NavigationStartingEventArgs* args) {
  // A file dropped on the view would otherwise replace the UI with the file
  // (the bridge script cancels file drops; this holds where it does not run).
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::wstring uri = take_text(raw);
  if (uri.size() >= 5 && ::CompareStringOrdinal(uri.c_str(), 5, L"file:", 5, TRUE) == CSTR_EQUAL) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  if (decide_own_origin(window, uri) || navigation_leaves_ui(window, uri, args)) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  // The page is about to be replaced: its listeners go with it, and so do
  // the answers still owed to it.
  ++window.page_number;
  if (window.events != nullptr) window.events->page_gone(window.config->label);
  return S_OK;
}

// The runtime's processes that failed: the page's renderer is reloaded; for
// the browser process, the web view is gone and the shell makes it anew.
// The runtime restarts the others (GPU, utilities, a frame's renderer) itself.
HRESULT on_process_failed(ShellWindow& window, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      if (window.web_view) window.web_view->Reload();
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      browser_process_exited(window);
      break;
    default:
      break;
  }
  return S_OK;
}

template <typename Handler, typename Function>
HRESULT add_handler(REFIID iid, Function function, HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler*, EventRegistrationToken*),
                    ICoreWebView2* web_view) {
  EventRegistrationToken token{};
  auto handler = make_handler<Handler>(iid, std::move(function));
  return (web_view->*add)(handler.get(), &token);
}

}  // namespace

void set_up_web_view(ShellWindow& window, const ApplicationContext& context, ICoreWebView2Environment* environment,
                     bool intercept_link_clicks, std::function<void(const std::string&)> failed) {
  const WindowConfig& config = *window.config;
  ICoreWebView2Controller* controller = window.controller.get();
  HRESULT result = controller->put_Bounds(window.web_view_bounds());
  if (SUCCEEDED(result)) result = controller->put_IsVisible(TRUE);
  if (SUCCEEDED(result) && config.transparent) {
    if (auto controller2 = window.controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
      result = controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
  }
  if (SUCCEEDED(result)) result = controller->get_CoreWebView2(window.web_view.put());
  if (FAILED(result)) return failed("controller (" + hresult_text(result) + ")");
  ICoreWebView2* web_view = window.web_view.get();

  ComPtr<ICoreWebView2Settings> settings;
  result = web_view->get_Settings(settings.put());
  if (SUCCEEDED(result)) result = settings->put_IsScriptEnabled(config.javascript ? TRUE : FALSE);
  if (SUCCEEDED(result)) result = settings->put_IsWebMessageEnabled(TRUE);
  // Ctrl+plus/minus/wheel zoom; the page's own scaling is untouched.
  if (SUCCEEDED(result)) result = settings->put_IsZoomControlEnabled(config.zoom_hotkeys ? TRUE : FALSE);
  if (SUCCEEDED(result)) result = set_up_navigation(window, context, settings.get());
  if (FAILED(result)) return failed("settings (" + hresult_text(result) + ")");

  ShellWindow* const w = &window;
  result = add_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [w](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_web_message(*w, args); },
      &ICoreWebView2::add_WebMessageReceived, web_view);
  if (SUCCEEDED(result)) {
    result = add_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        IID_ICoreWebView2NewWindowRequestedEventHandler,
        [w](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          return on_new_window_requested(*w, args);
        },
        &ICoreWebView2::add_NewWindowRequested, web_view);
  }
  if (SUCCEEDED(result)) {
    result = add_handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [w](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          return on_navigation_starting(*w, args);
        },
        &ICoreWebView2::add_NavigationStarting, web_view);
  }
  if (SUCCEEDED(result)) {
    // A page that goes (navigation, reload) takes its handles with it.
    result = add_handler<ICoreWebView2ContentLoadingEventHandler>(
        IID_ICoreWebView2ContentLoadingEventHandler,
        [w](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
          if (w->resources) w->resources->clear();
          return S_OK;
        },
        &ICoreWebView2::add_ContentLoading, web_view);
  }
  if (SUCCEEDED(result)) {
    // A production build serves its carried files itself; a development
    // build fetches the documents from the development server.
    // Its own host name serves the carried files, or a development build's
    // waiting page.
    result = serve_app_origin(web_view, environment, context);
  }
  const Url ui = ui_base_url(context.ui_source, kCarriedUiUrlWindows);
  if (SUCCEEDED(result) && context.ui_source.carried_files.empty()) {
    ShellWindow::UiWait& wait = window.ui_wait;
    wait.enabled = true;
    wait.server = context.ui_source.dev_server;
    wait.ui_page = to_wide(page_url(ui, config.page));
    wait.own_origin = to_wide(app_origin());
    wait.waiting_url = wait.own_origin + to_wide(std::string(kWaitingPagePath));
    window.documents = serve_ui_documents_with_policy(
        web_view, environment, context, window.hwnd,
        [w](const std::wstring& uri) {
          if (uri == w->ui_wait.ui_page) ui_unanswered(*w);
        },
        result);
  }
  if (SUCCEEDED(result)) {
    result = add_handler<ICoreWebView2ProcessFailedEventHandler>(
        IID_ICoreWebView2ProcessFailedEventHandler,
        [w](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return on_process_failed(*w, args); },
        &ICoreWebView2::add_ProcessFailed, web_view);
  }
  if (FAILED(result)) return failed("handlers (" + hresult_text(result) + ")");

  // Both scripts must be in place before the first document is created:
  // navigate once the runtime has confirmed the second.
  const std::wstring api = to_wide(for_ui_pages_only(ui, page_api_script()));
  const std::wstring bridge = to_wide(
      for_ui_pages_only(ui, bridge_script(window.bridge->secret(), intercept_link_clicks,
                                     webview2_transport_script(window.bridge->secret()))));
  const std::wstring page = to_wide(page_url(ui, config.page));
  auto added = std::make_shared<int>(0);
  auto script_added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
      [w, added, page, failed](HRESULT outcome, LPCWSTR) {
        if (!w->web_view) return S_OK;
        if (FAILED(outcome)) {
          failed("page scripts (" + hresult_text(outcome) + ")");
        } else if (++*added == 2) {
          if (const HRESULT navigated = w->web_view->Navigate(page.c_str()); FAILED(navigated)) {
            failed("navigation (" + hresult_text(navigated) + ")");
          }
        }
        return S_OK;
      });
  result = web_view->AddScriptToExecuteOnDocumentCreated(api.c_str(), script_added.get());
  if (SUCCEEDED(result)) result = web_view->AddScriptToExecuteOnDocumentCreated(bridge.c_str(), script_added.get());
  if (FAILED(result)) failed("page scripts (" + hresult_text(result) + ")");
}

void close_web_view(ShellWindow& window) {
  // The fetches still under way are dropped with their requests.
  window.documents.reset();
  if (window.controller) window.controller->Close();
  window.web_view.reset();
  window.controller.reset();
  // The page went with the web view: its listeners, handles and owed answers too.
  ++window.page_number;
  if (window.events != nullptr) window.events->page_gone(window.config->label);
  if (window.resources) window.resources->clear();
  ShellWindow::UiWait& wait = window.ui_wait;
  if (window.hwnd != nullptr && wait.waiting) ::KillTimer(window.hwnd, kRetryTimer);
  wait.waiting = wait.requested = false;
}

std::optional<LRESULT> handle_ui_wait_message(ShellWindow& window, UINT message, WPARAM wparam) {
  ShellWindow::UiWait& wait = window.ui_wait;
  switch (message) {
    case kDocumentFetched:
      if (const std::shared_ptr<DocumentRequests> documents = window.documents) complete_fetched_documents(*documents);
      return 0;
    case kShowWaitingPage:
      if (!wait.waiting || !window.web_view) return 0;
      wait.requested = true;
      window.web_view->Navigate(wait.waiting_url.c_str());
      ::SetTimer(window.hwnd, kRetryTimer, kWaitingRetryMs, nullptr);
      return 0;
    case WM_TIMER:
      if (wparam != kRetryTimer) return std::nullopt;
      if (wait.waiting) start_probe(window);
      return 0;
    case kUiProbed:
      wait.probing = false;
      if (wparam != 0 && wait.waiting && window.web_view) {
        ::KillTimer(window.hwnd, kRetryTimer);
        wait.waiting = false;
        window.web_view->Navigate(wait.ui_page.c_str());
      }
      return 0;
    default:
      return std::nullopt;
  }
}

void send_page_message(const ShellWindow& window, const std::string& message) {
  // Like the answers: the bridge script reads the JSON value back as text.
  if (window.web_view) window.web_view->PostWebMessageAsJson(to_wide(message).c_str());
}

}  // namespace tessaly::shell::win32
