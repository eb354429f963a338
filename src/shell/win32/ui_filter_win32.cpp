/*
 * Answers the web view's requests for the app's own origin from memory. app_origin() derives that
 * origin once per call, and serve_app_origin() uses it twice: as the filter that makes the runtime
 * raise the event, and as the prefix that the handler checks and strips. On each request the
 * handler passes method and path to the shared serving code and turns its answer into a WebView2
 * response.
 */
#include "shell/win32/ui_filter_win32.hpp"

#include <windows.h>
#include <shlwapi.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "shell/content/embedded_ui.hpp"
#include "shell/content/waiting_page.hpp"
#include "shell/win32/com_ptr.hpp"
#include "platform/win32_support.hpp"

namespace tessaly::shell::win32 {
namespace {

using platform::win32::to_utf8;
using platform::win32::to_wide;

// Takes ownership of a string the runtime allocated: copied first, then freed, so the caller must
// not use the pointer again. Null gives an empty string.
std::wstring take(LPWSTR text) {
  std::wstring result = text != nullptr ? text : L"";
  ::CoTaskMemFree(text);
  return result;
}

}  // namespace

std::string app_origin() {
  // As the runtime writes the request's URI: https without its default port.
  auto url = parse_http_url(kCarriedUiUrlWindows);
  // Thrown, not returned as an HRESULT, so it also passes through serve_app_origin().
  if (!url) throw std::runtime_error(url.error());
  return page_origin(*url);
}

HRESULT serve_app_origin(ICoreWebView2* web_view, ICoreWebView2Environment* environment,
                         const ApplicationContext& context) {
  const std::string origin = app_origin();
  // A development build's only page, made once.
  auto waiting = std::make_shared<const std::string>(
      context.ui_source.carried_files.empty() ? waiting_page_html(page_url(context.ui_source.dev_server, ""))
                                              : std::string());
  const std::wstring filter = to_wide(origin) + L"/*";
  HRESULT result = web_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(result)) return result;

  // Captured as a pointer and read at every request: the context must outlive the web view's
  // handler.
  const ApplicationContext* const ctx = &context;
  ComPtr<ICoreWebView2Environment> env = ComPtr<ICoreWebView2Environment>::share(environment);
  auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [ctx, origin, env, waiting](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
        LPWSTR raw = nullptr;
        request->get_Uri(&raw);
        const std::string uri = to_utf8(take(raw));
        // take() has freed the old text; if get_Method failed without writing, a stale pointer
        // would be freed again.
        raw = nullptr;
        request->get_Method(&raw);
        const std::string method = raw != nullptr ? to_utf8(take(raw)) : "GET";
        // The filter's wildcard would also let "https://tessaly.localhost.evil" in:
        // anything but the app's own origin gets no answer of ours.
        if (uri.compare(0, origin.size() + 1, origin + "/") != 0) return S_OK;

        const std::string path = uri.substr(origin.size());
        const UiResponse answer =
            ctx->ui_source.carried_files.empty()
                ? serve_waiting_page(*waiting, ctx->content_security_policy, method, path)
                : serve_carried_file(ctx->ui_source.carried_files, ctx->content_security_policy, method, path);
        // The stream holds a copy: the runtime may read it after this returns.
        ComPtr<IStream> content = ComPtr<IStream>::adopt(::SHCreateMemStream(
            answer.body.empty() ? nullptr : answer.body.data(), static_cast<UINT>(answer.body.size())));
        // One "name: value" per header, with CRLF between them and none at the end.
        std::wstring headers;
        for (const auto& [name, value] : answer.headers) {
          if (!headers.empty()) headers += L"\r\n";
          headers += to_wide(std::string(name)) + L": " + to_wide(value);
        }
        ComPtr<ICoreWebView2WebResourceResponse> response;
        if (SUCCEEDED(env->CreateWebResourceResponse(content.get(), answer.status,
                                                     to_wide(std::string(answer.reason)).c_str(),
                                                     headers.c_str(), response.put())) &&
            response) {
          args->put_Response(response.get());
        }
        return S_OK;
      });
  // The token is dropped, so the handler is not unregistered here.
  EventRegistrationToken token{};
  return web_view->add_WebResourceRequested(handler.get(), &token);
}

}  // namespace tessaly::shell::win32
