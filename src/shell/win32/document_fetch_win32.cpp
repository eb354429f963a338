#include "shell/win32/document_fetch_win32.hpp"

#include <windows.h>
#include <shlwapi.h>
#include <winhttp.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "platform/handles_win32.hpp"
#include "platform/win32_support.hpp"

namespace tessaly::shell::win32 {
namespace {

using platform::win32::to_wide;

using platform::win32::ScopedInternet;

constexpr int kTimeoutMs = 10000;

struct Document {
  DWORD status = 0;
  std::wstring reason;
  std::wstring content_type;
  std::string body;
};

std::wstring query_text(HINTERNET request, DWORD what) {
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) return {};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

std::optional<Document> fetch(const Url& server, const std::wstring& uri) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(uri.c_str(), 0, 0, &parts)) return std::nullopt;
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  // Only the UI source's own server is asked, whatever the URI says.
  const ScopedInternet session(
      ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return std::nullopt;
  ::WinHttpSetTimeouts(session.get(), kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
  const ScopedInternet connection(
      ::WinHttpConnect(session.get(), to_wide(server.host).c_str(), static_cast<INTERNET_PORT>(server.port), 0));
  if (!connection) return std::nullopt;
  const ScopedInternet request(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                    server.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return std::nullopt;
  if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr)) {
    return std::nullopt;
  }
  Document document;
  DWORD size = sizeof(document.status);
  ::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &document.status, &size, WINHTTP_NO_HEADER_INDEX);
  document.reason = query_text(request.get(), WINHTTP_QUERY_STATUS_TEXT);
  document.content_type = query_text(request.get(), WINHTTP_QUERY_CONTENT_TYPE);
  for (;;) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request.get(), &available)) return std::nullopt;
    if (available == 0) break;
    const std::size_t at = document.body.size();
    document.body.resize(at + available);
    DWORD read = 0;
    if (!::WinHttpReadData(request.get(), document.body.data() + at, available, &read)) return std::nullopt;
    document.body.resize(at + read);
  }
  return document;
}

ComPtr<ICoreWebView2WebResourceResponse> respond(ICoreWebView2Environment* environment, const Document& document,
                                                 const std::wstring& policy) {
  ComPtr<IStream> content = ComPtr<IStream>::adopt(
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(document.body.data()), static_cast<UINT>(document.body.size())));
  std::wstring headers = L"Content-Security-Policy: " + policy;
  if (!document.content_type.empty()) headers += L"\r\nContent-Type: " + document.content_type;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  environment->CreateWebResourceResponse(content.get(), static_cast<int>(document.status), document.reason.c_str(),
                                         headers.c_str(), response.put());
  return response;
}

}  // namespace

bool ui_document_answers(const Url& server, const std::wstring& uri) { return fetch(server, uri).has_value(); }

HRESULT serve_ui_documents_with_policy(ICoreWebView2* web_view, ICoreWebView2Environment* environment,
                                       const ApplicationContext& context,
                                       std::function<void(const std::wstring& uri)> unanswered) {
  const Url& server = context.ui_source.dev_server;
  const std::wstring filter = to_wide(server.origin()) + L"/*";
  HRESULT result = web_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  if (FAILED(result)) return result;

  const std::wstring policy = to_wide(context.content_security_policy);
  const std::wstring origin = to_wide(server.origin());
  ComPtr<ICoreWebView2Environment> env = ComPtr<ICoreWebView2Environment>::share(environment);
  auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [server, policy, origin, env, unanswered](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
        LPWSTR raw = nullptr;
        request->get_Uri(&raw);
        const std::wstring uri = raw != nullptr ? raw : L"";
        ::CoTaskMemFree(raw);
        raw = nullptr;
        request->get_Method(&raw);
        const std::wstring method = raw != nullptr ? raw : L"GET";
        ::CoTaskMemFree(raw);
        // The filter's wildcard would also let "http://localhost:14300" in.
        if (uri.compare(0, origin.size() + 1, origin + L"/") != 0) return S_OK;

        std::optional<Document> document;
        if (method == L"GET") {
          document = fetch(server, uri);
          // No server: no error text of ours or of the web view's on the
          // UI's origin; the window shows its waiting page instead.
          if (!document) {
            document = Document{502, L"Bad Gateway", L"text/html", ""};
            if (unanswered) unanswered(uri);
          }
        } else {
          document = Document{405, L"Method Not Allowed", L"text/plain", ""};
        }
        if (auto response = respond(env.get(), *document, policy)) args->put_Response(response.get());
        return S_OK;
      });
  EventRegistrationToken token{};
  return web_view->add_WebResourceRequested(handler.get(), &token);
}

}  // namespace tessaly::shell::win32
