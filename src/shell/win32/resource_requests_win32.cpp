// One WebResourceRequested handler for the requests the shell answers
// itself (resource_requests_win32.hpp): it reads the request, keeps to its
// origin, asks its source for the answer and hands that to the web view.
// Two sources: the carried table (or the waiting page) for the app's own
// host name, and the development server for a development build's documents.
#if !defined(_WIN32)
#error "resource_requests_win32.cpp is for Windows only"
#endif

#include "shell/win32/resource_requests_win32.hpp"

#include <windows.h>
#include <shlwapi.h>

#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/handles_win32.hpp"
#include "platform/win32_support.hpp"
#include "shell/content/embedded_ui.hpp"
#include "shell/content/fetch_failure.hpp"
#include "shell/content/waiting_page.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/document_fetch_win32.hpp"
#include "shell/content/policy_header.hpp"

namespace tessaly::shell::win32 {
namespace {

using platform::win32::to_utf8;
using platform::win32::to_wide;

struct Request {
  std::string uri;
  std::string method;  // "GET" when the runtime names none
};

// What a source answers: its status, headers in their order, and its body,
// either bytes of the carried table (never copied before the stream is
// made) or a body of the answer's own.
struct Answer {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::span<const unsigned char> carried;
  std::string own_body;
};

// The answer to a request of the source's origin; nothing leaves the
// request to the runtime.
using Source = std::function<std::optional<Answer>(const Request&)>;

std::optional<Request> read_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return std::nullopt;
  Request read;
  LPWSTR raw = nullptr;
  request->get_Uri(&raw);
  read.uri = to_utf8(take_text(raw));
  raw = nullptr;
  request->get_Method(&raw);
  read.method = raw != nullptr ? to_utf8(take_text(raw)) : "GET";
  return read;
}

ComPtr<ICoreWebView2WebResourceResponse> make_response(ICoreWebView2Environment* environment, const Answer& answer) {
  // The stream holds a copy: the runtime may read it after this returns.
  const std::span<const unsigned char> body =
      answer.own_body.empty()
          ? answer.carried
          : std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(answer.own_body.data()),
                                           answer.own_body.size());
  ComPtr<IStream> content = ComPtr<IStream>::adopt(
      ::SHCreateMemStream(body.empty() ? nullptr : body.data(), static_cast<UINT>(body.size())));
  std::wstring headers;
  for (const auto& [name, value] : answer.headers) {
    if (!headers.empty()) headers += L"\r\n";
    headers += to_wide(name) + L": " + to_wide(value);
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(environment->CreateWebResourceResponse(content.get(), answer.status, to_wide(answer.reason).c_str(),
                                                    headers.c_str(), response.put()))) {
    return {};
  }
  return response;
}

// Filters the requests for `origin` in `context` and answers them from `source`.
HRESULT serve_from(ICoreWebView2* web_view, ICoreWebView2Environment* environment, const std::string& origin,
                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, Source source) {
  const std::wstring filter = to_wide(origin) + L"/*";
  HRESULT result = web_view->AddWebResourceRequestedFilter(filter.c_str(), context);
  if (FAILED(result)) return result;

  ComPtr<ICoreWebView2Environment> env = ComPtr<ICoreWebView2Environment>::share(environment);
  auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [origin, env, source = std::move(source)](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        const std::optional<Request> request = read_request(args);
        if (!request) return S_OK;
        // The filter's wildcard would also let "https://tessaly.localhost.evil"
        // or "http://localhost:14300" in: anything but the source's own
        // origin gets no answer of ours.
        if (request->uri.compare(0, origin.size() + 1, origin + "/") != 0) return S_OK;
        const std::optional<Answer> answer = source(*request);
        if (!answer) return S_OK;
        if (auto response = make_response(env.get(), *answer)) args->put_Response(response.get());
        return S_OK;
      });
  EventRegistrationToken token{};
  return web_view->add_WebResourceRequested(handler.get(), &token);
}

Answer from_ui_response(const UiResponse& response) {
  Answer answer;
  answer.status = response.status;
  answer.reason = std::string(response.reason);
  for (const auto& [name, value] : response.headers) answer.headers.emplace_back(std::string(name), value);
  answer.carried = response.body;
  return answer;
}

// A development server's answer, or ours in its place: always with the
// policy, and the type when there is one.
Answer with_policy(int status, std::string reason, const std::string& policy, std::string content_type,
                   std::string body) {
  Answer answer;
  answer.status = status;
  answer.reason = std::move(reason);
  answer.headers.emplace_back(std::string(kPolicyHeader), policy);
  if (!content_type.empty()) answer.headers.emplace_back("Content-Type", std::move(content_type));
  answer.own_body = std::move(body);
  return answer;
}

}  // namespace

std::string app_origin() {
  // As the runtime writes the request's URI: https without its default port.
  auto url = parse_http_url(kCarriedUiUrlWindows);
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
  const ApplicationContext* const ctx = &context;
  return serve_from(web_view, environment, origin, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                    [ctx, origin, waiting](const Request& request) -> std::optional<Answer> {
                      const std::string path = request.uri.substr(origin.size());
                      return from_ui_response(
                          ctx->ui_source.carried_files.empty()
                              ? serve_waiting_page(*waiting, ctx->content_security_policy, request.method, path)
                              : serve_carried_file(ctx->ui_source.carried_files, ctx->content_security_policy,
                                                   request.method, path));
                    });
}

HRESULT serve_ui_documents_with_policy(ICoreWebView2* web_view, ICoreWebView2Environment* environment,
                                       const ApplicationContext& context,
                                       std::function<void(const std::wstring& uri)> unanswered) {
  const Url server = context.ui_source.dev_server;
  const std::string policy = context.content_security_policy;
  const std::string program = context.identity.package_name;
  return serve_from(
      web_view, environment, server.origin(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
      [server, policy, program, unanswered](const Request& request) -> std::optional<Answer> {
        if (request.method != "GET") return with_policy(405, "Method Not Allowed", policy, "text/plain", "");
        const std::wstring uri = to_wide(request.uri);
        auto document = fetch_document(server, uri);
        if (document) {
          return with_policy(static_cast<int>(document->status), to_utf8(document->reason), policy,
                             to_utf8(document->content_type), std::move(document->body));
        }
        // No error text of the web view's on the UI's origin: ours, which
        // says what failed, and the window shows its waiting page.
        const std::string text =
            fetch_failure_text(request.uri, document.error().step, fetch_error_description(document.error()));
        std::cerr << program << ": " << text << '\n' << std::flush;
        Answer answer = with_policy(502, "Bad Gateway", policy, "text/html", fetch_failure_page(text));
        if (unanswered) unanswered(uri);
        return answer;
      });
}

}  // namespace tessaly::shell::win32
