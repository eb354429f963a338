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

#include <functional>
#include <string>

#include "core/context/application_context.hpp"
#include "WebView2.h"

namespace tessaly::shell::win32 {

// Filters every request (documents, scripts, styles, images, fetches) for
// the app's host name and answers it with what serve_carried_file() says
// (serve_waiting_page() when the table is empty): the file with its type,
// 404 or 405, always with the content security policy as a response header.
HRESULT serve_app_origin(ICoreWebView2* web_view, ICoreWebView2Environment* environment,
                         const ApplicationContext& context);

// Filters the documents of the UI source's origin (top-level and frames)
// and answers each GET from the development server, with its status, body
// and type, and the context's policy as its Content-Security-Policy header
// (replacing any the server sent); other methods are answered 405. A
// document that cannot be fetched is answered 502 with the policy all the
// same (the page never shows without it) and a small page saying which step
// failed and why, the same line written to standard error; `unanswered` is
// then called with its URI. The fetch runs on the UI thread, bounded by
// short time limits, which a development server on the loopback interface
// meets.
HRESULT serve_ui_documents_with_policy(ICoreWebView2* web_view, ICoreWebView2Environment* environment,
                                       const ApplicationContext& context,
                                       std::function<void(const std::wstring& uri)> unanswered);

// "https://tessaly.localhost", as the runtime writes its requests' URIs.
std::string app_origin();

}  // namespace tessaly::shell::win32
