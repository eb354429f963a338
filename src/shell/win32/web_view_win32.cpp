// The web view of a Win32 window (WebView2): its settings, the page scripts,
// the transport of page messages, what the view may navigate to and the
// content security policy of the UI's pages. What a call may do is decided
// by the shared code (page_bridge.cpp, page_calls.cpp).
#if !defined(_WIN32)
#error "web_view_win32.cpp is for Windows only"
#endif

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "../drag_events.hpp"
#include "../embedded_ui.hpp"
#include "../page_scripts.hpp"
#include "../webview2_transport.hpp"
#include "document_fetch_win32.hpp"
#include "platform/win32_support.hpp"
#include "shell_window_win32.hpp"
#include "ui_filter_win32.hpp"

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

std::wstring take(LPWSTR text) {
  std::wstring result = text != nullptr ? text : L"";
  ::CoTaskMemFree(text);
  return result;
}

HRESULT on_web_message(ShellWindow& window, ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Only the top-level document's messages arrive here (no frame has a
  // handler of ours); the sender's URI is the runtime's, not the page's word.
  LPWSTR raw = nullptr;
  args->get_Source(&raw);
  const std::string source = to_utf8(take(raw));
  raw = nullptr;
  std::string text;
  if (SUCCEEDED(args->TryGetWebMessageAsString(&raw))) {
    text = to_utf8(take(raw));
  } else if (raw = nullptr; SUCCEEDED(args->get_WebMessageAsJson(&raw))) {
    text = to_utf8(take(raw));  // not the bridge's: it posts texts only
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
  window.bridge->deliver(text, facts, window.services, send);
  return S_OK;
}

HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled with no new web view: pages never open windows.
  args->put_Handled(TRUE);
  return S_OK;
}

HRESULT on_navigation_starting(ShellWindow& window, ICoreWebView2NavigationStartingEventArgs* args) {
  // A file dropped on the view would otherwise replace the UI with the file
  // (the bridge script cancels file drops; this holds where it does not run).
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::wstring uri = take(raw);
  if (uri.size() >= 5 && ::CompareStringOrdinal(uri.c_str(), 5, L"file:", 5, TRUE) == CSTR_EQUAL) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  // The page is about to be replaced: its listeners go with it, and so do
  // the answers still owed to it.
  ++window.page_number;
  if (window.events != nullptr) window.events->page_gone(window.config->label);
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
  if (FAILED(result)) return failed("settings (" + hresult_text(result) + ")");

  ShellWindow* const w = &window;
  result = add_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [w](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_web_message(*w, args); },
      &ICoreWebView2::add_WebMessageReceived, web_view);
  if (SUCCEEDED(result)) {
    result = add_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        IID_ICoreWebView2NewWindowRequestedEventHandler,
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return on_new_window(args); },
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
    result = context.ui_source.carried_files.empty()
                 ? serve_ui_documents_with_policy(web_view, environment, context)
                 : serve_carried_ui(web_view, environment, context);
  }
  if (FAILED(result)) return failed("handlers (" + hresult_text(result) + ")");

  // Both scripts must be in place before the first document is created:
  // navigate once the runtime has confirmed the second.
  const Url ui = ui_base_url(context.ui_source, kCarriedUiUrlWindows);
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

void send_page_message(const ShellWindow& window, const std::string& message) {
  // Like the answers: the bridge script reads the JSON value back as text.
  if (window.web_view) window.web_view->PostWebMessageAsJson(to_wide(message).c_str());
}

}  // namespace tessaly::shell::win32
