// One WebResourceRequested handler for the requests the shell answers
// itself (resource_requests_win32.hpp): it reads the request, keeps to its
// origin and has its source answer it. Two sources: the carried table (or
// the waiting page) for the app's own host name, answered at once, and the
// development server for a development build's documents, fetched on a
// worker thread under the request's deferral and answered on the UI thread.
#if !defined(_WIN32)
#error "resource_requests_win32.cpp is for Windows only"
#endif

#include "shell/win32/resource_requests_win32.hpp"

#include <windows.h>
#include <shlwapi.h>

#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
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

// The request headers a development server may answer differently by:
// passed on with each document's fetch.
constexpr const wchar_t* kForwardedRequestHeaders[] = {L"Accept", L"Accept-Language", L"If-None-Match"};

struct Request {
  std::string uri;
  std::string method;  // "GET" when the runtime names none
  HeaderList headers;  // those of kForwardedRequestHeaders the request has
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

using Args = ICoreWebView2WebResourceRequestedEventArgs;

// Answers one request of the source's origin, at once or later; a request
// left alone goes to the runtime.
using Responder = std::function<void(const Request&, Args*)>;

std::optional<Request> read_request(Args* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return std::nullopt;
  Request read;
  LPWSTR raw = nullptr;
  request->get_Uri(&raw);
  read.uri = to_utf8(take_text(raw));
  raw = nullptr;
  request->get_Method(&raw);
  read.method = raw != nullptr ? to_utf8(take_text(raw)) : "GET";
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
    for (const wchar_t* name : kForwardedRequestHeaders) {
      raw = nullptr;
      if (SUCCEEDED(headers->GetHeader(name, &raw)) && raw != nullptr) read.headers.emplace_back(name, take_text(raw));
    }
  }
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

void respond(ICoreWebView2Environment* environment, Args* args, const Answer& answer) {
  if (auto response = make_response(environment, answer)) args->put_Response(response.get());
}

// Every source of request: documents, workers, service workers. The
// runtime's older filter sees only the requests of documents.
HRESULT add_filter(ICoreWebView2* web_view, const std::wstring& filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (auto newer = ComPtr<ICoreWebView2>::share(web_view).query<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
    return newer->AddWebResourceRequestedFilterWithRequestSourceKinds(
        filter.c_str(), context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  }
  return web_view->AddWebResourceRequestedFilter(filter.c_str(), context);
}

// Filters the requests for `origin` in `context` and has `respond` answer them.
HRESULT serve_from(ICoreWebView2* web_view, const std::string& origin, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                   Responder responder) {
  HRESULT result = add_filter(web_view, to_wide(origin) + L"/*", context);
  if (FAILED(result)) return result;

  auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [origin, responder = std::move(responder)](ICoreWebView2*, Args* args) {
        const std::optional<Request> request = read_request(args);
        if (!request) return S_OK;
        // The filter's wildcard would also let "https://tessaly.localhost.evil"
        // or "http://localhost:14300" in: anything but the source's own
        // origin gets no answer of ours.
        if (request->uri.compare(0, origin.size() + 1, origin + "/") != 0) return S_OK;
        responder(*request, args);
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

// A request's deferral, completed once: by hand when the answer is in place,
// or when it is destroyed unanswered (the web view went first).
class HeldDeferral {
 public:
  explicit HeldDeferral(ComPtr<ICoreWebView2Deferral> deferral) noexcept : deferral_(std::move(deferral)) {}
  HeldDeferral(HeldDeferral&& other) noexcept : deferral_(std::exchange(other.deferral_, {})) {}
  HeldDeferral(const HeldDeferral&) = delete;
  HeldDeferral& operator=(const HeldDeferral&) = delete;
  ~HeldDeferral() { complete(); }
  void complete() noexcept {
    if (ComPtr<ICoreWebView2Deferral> deferral = std::exchange(deferral_, {})) deferral->Complete();
  }

 private:
  ComPtr<ICoreWebView2Deferral> deferral_;
};

// One fetch, shared by the UI thread and its worker: plain data only, so
// that whichever lets go of it last may free it.
struct FetchJob {
  Url server;
  std::wstring uri;
  HeaderList headers;
  HWND notify = nullptr;
  std::mutex mutex;
  std::optional<std::expected<FetchedDocument, FetchFailure>> outcome;  // set once, by the worker
};

void run_fetch(const std::shared_ptr<FetchJob>& job) {
  auto outcome = fetch_document(job->server, job->uri, job->headers);
  {
    const std::lock_guard lock(job->mutex);
    job->outcome = std::move(outcome);
  }
  // Fails once the window is gone; the UI thread has let go of the job then.
  ::PostMessageW(job->notify, kDocumentFetched, 0, 0);
}

}  // namespace

// The documents being fetched, each with the runtime's objects of its
// request, which only the UI thread touches.
class DocumentRequests {
 public:
  DocumentRequests(ComPtr<ICoreWebView2Environment> environment, HWND notify, std::string policy,
                   std::string program, std::function<void(const std::wstring&)> unanswered)
      : environment_(std::move(environment)), notify_(notify), policy_(std::move(policy)),
        program_(std::move(program)), unanswered_(std::move(unanswered)) {}

  void start(const Url& server, const Request& request, Args* args) {
    ComPtr<ICoreWebView2Deferral> deferral;
    if (const HRESULT taken = args->GetDeferral(deferral.put()); FAILED(taken) || !deferral) {
      // Never a fetch on the UI thread: the request fails, with the policy.
      const auto code = static_cast<DWORD>(FAILED(taken) ? taken : E_POINTER);
      return respond(environment_.get(), args,
                     answer(request.uri, std::unexpected(FetchFailure{"taking the request's deferral", code})));
    }
    auto job = std::make_shared<FetchJob>();
    job->server = server;
    job->uri = to_wide(request.uri);
    job->headers = request.headers;
    job->notify = notify_;
    pending_.emplace_back(job, ComPtr<Args>::share(args), std::move(deferral), request.uri);
    try {
      std::thread([job] { run_fetch(job); }).detach();
    } catch (const std::system_error& error) {
      {
        const std::lock_guard lock(job->mutex);
        job->outcome = std::unexpected(FetchFailure{"starting the fetch", static_cast<DWORD>(error.code().value())});
      }
      ::PostMessageW(notify_, kDocumentFetched, 0, 0);
    }
  }

  void complete_finished() {
    for (auto it = pending_.begin(); it != pending_.end();) {
      std::optional<std::expected<FetchedDocument, FetchFailure>> outcome;
      {
        const std::lock_guard lock(it->job->mutex);
        outcome = std::move(it->job->outcome);
        it->job->outcome.reset();
      }
      if (!outcome) {
        ++it;
        continue;
      }
      // Taken out first: what follows may run a message loop of its own.
      Pending done = std::move(*it);
      it = pending_.erase(it);
      respond(environment_.get(), done.args.get(), answer(done.uri, std::move(*outcome)));
      done.deferral.complete();
    }
  }

 private:
  struct Pending {
    Pending(std::shared_ptr<FetchJob> fetch, ComPtr<Args> request_args, ComPtr<ICoreWebView2Deferral> held,
            std::string request_uri)
        : job(std::move(fetch)), args(std::move(request_args)), deferral(std::move(held)),
          uri(std::move(request_uri)) {}
    Pending(Pending&& other) noexcept
        : job(std::move(other.job)), args(std::move(other.args)), deferral(std::move(other.deferral)),
          uri(std::move(other.uri)) {}
    std::shared_ptr<FetchJob> job;
    ComPtr<Args> args;
    HeldDeferral deferral;
    std::string uri;
  };

  Answer answer(const std::string& uri, std::expected<FetchedDocument, FetchFailure> document) const {
    if (document) {
      Answer answer = with_policy(static_cast<int>(document->status), to_utf8(document->reason), policy_,
                                  to_utf8(document->content_type), std::move(document->body));
      for (const auto& [name, value] : document->passed_headers) answer.headers.emplace_back(to_utf8(name), to_utf8(value));
      return answer;
    }
    // No error text of the web view's on the UI's origin: ours, which
    // says what failed, and the window shows its waiting page.
    const std::string text = fetch_failure_text(uri, document.error().step, fetch_error_description(document.error()));
    std::cerr << program_ << ": " << text << '\n' << std::flush;
    Answer answer = with_policy(502, "Bad Gateway", policy_, "text/html", fetch_failure_page(text));
    if (unanswered_) unanswered_(to_wide(uri));
    return answer;
  }

  ComPtr<ICoreWebView2Environment> environment_;
  HWND notify_;
  std::string policy_;
  std::string program_;
  std::function<void(const std::wstring&)> unanswered_;
  std::list<Pending> pending_;
};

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
  ComPtr<ICoreWebView2Environment> env = ComPtr<ICoreWebView2Environment>::share(environment);
  return serve_from(web_view, origin, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                    [ctx, origin, waiting, env](const Request& request, Args* args) {
                      const std::string path = request.uri.substr(origin.size());
                      respond(env.get(), args,
                              from_ui_response(
                                  ctx->ui_source.carried_files.empty()
                                      ? serve_waiting_page(*waiting, ctx->content_security_policy, request.method, path)
                                      : serve_carried_file(ctx->ui_source.carried_files, ctx->content_security_policy,
                                                           request.method, path)));
                    });
}

std::shared_ptr<DocumentRequests> serve_ui_documents_with_policy(
    ICoreWebView2* web_view, ICoreWebView2Environment* environment, const ApplicationContext& context, HWND window,
    std::function<void(const std::wstring& uri)> unanswered, HRESULT& result) {
  const Url server = context.ui_source.dev_server;
  const std::string policy = context.content_security_policy;
  auto requests = std::make_shared<DocumentRequests>(ComPtr<ICoreWebView2Environment>::share(environment), window,
                                                     policy, context.identity.package_name, std::move(unanswered));
  ComPtr<ICoreWebView2Environment> env = ComPtr<ICoreWebView2Environment>::share(environment);
  // The handler lives as long as the web view; the requests as long as the
  // window keeps them.
  const std::weak_ptr<DocumentRequests> weak = requests;
  result = serve_from(web_view, server.origin(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
                      [server, policy, env, weak](const Request& request, Args* args) {
                        if (request.method != "GET") {
                          return respond(env.get(), args,
                                         with_policy(405, "Method Not Allowed", policy, "text/plain", ""));
                        }
                        if (const auto live = weak.lock()) live->start(server, request, args);
                      });
  return requests;
}

void complete_fetched_documents(DocumentRequests& requests) { requests.complete_finished(); }

}  // namespace tessaly::shell::win32
