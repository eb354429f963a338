#pragma once
// The web view's resource requests that the shell answers itself, through
// one handler with two sources (resource_requests_win32.cpp): the app's own
// host name ("https://tessaly.localhost/"), answered from the table of
// carried files in a production build or with the waiting page in a
// development build, never from the network or the disk; and a development
// build's documents of the UI source, fetched from the development server.
// WebView2 has no setting for the content security policy and cannot add a
// header to a response it fetched itself: every answer of ours carries the
// policy as its Content-Security-Policy header.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/context/application_context.hpp"
#include "WebView2.h"

namespace tessaly::shell::win32 {

// Filters every request (documents, scripts, styles, images, fetches; from
// documents and workers alike) for the app's host name and answers it with what serve_carried_file() says
// (serve_waiting_page() when the table is empty): the file with its type,
// 404 or 405, always with the content security policy as a response header.
HRESULT serve_app_origin(ICoreWebView2* web_view, ICoreWebView2Environment* environment,
                         const ApplicationContext& context);

// A window's documents of the UI source being fetched.
class DocumentRequests;

// To the window that asked for them: a document's fetch has ended. It
// carries nothing; complete_fetched_documents() finds which.
inline constexpr UINT kDocumentFetched = WM_APP + 42;

// Filters the documents of the UI source's origin (top-level and frames,
// from every source: documents, workers, service workers) and answers each
// GET from the development server, with its status, reason, body, type,
// caching headers and Location (a redirect is not followed: the web view's
// navigation rules see it), the request's Accept, Accept-Language and
// If-None-Match passed on, and the context's policy as its
// Content-Security-Policy header (replacing any the server sent); other
// methods are answered 405. A document that cannot be fetched is answered
// 502 with the policy all the same (the page never shows without it) and a
// small page saying which step failed and why, the same line written to
// standard error; `unanswered` is then called with its URI.
//
// The UI thread never waits on the server: the request's deferral is taken,
// the fetch runs on a worker thread, which posts `window` kDocumentFetched
// when it ends, and the answer is handed to the web view on the UI thread
// by complete_fetched_documents(). The window keeps what this returns for
// as long as its web view lives; letting it go drops the requests still
// being fetched (their deferrals completed unanswered). `result` is the
// outcome of adding the filter and the handler.
std::shared_ptr<DocumentRequests> serve_ui_documents_with_policy(
    ICoreWebView2* web_view, ICoreWebView2Environment* environment, const ApplicationContext& context, HWND window,
    std::function<void(const std::wstring& uri)> unanswered, HRESULT& result);

// On the UI thread, at kDocumentFetched: the answers of the fetches that
// have ended, handed to the web view.
void complete_fetched_documents(DocumentRequests& requests);

// "https://tessaly.localhost", as the runtime writes its requests' URIs.
std::string app_origin();

}  // namespace tessaly::shell::win32
