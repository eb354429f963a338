#pragma once
// The content security policy on every page of the UI source. WebView2 has
// no setting for it and cannot add a header to a response it fetched
// itself, so the shell fetches the UI source's documents itself and hands
// them to the web view with the policy as a response header.

#include "core/context/application_context.hpp"
#include "WebView2.h"

#include <functional>
#include <string>

namespace tessaly::shell::win32 {

// Filters the documents of the UI source's origin (top-level and frames)
// and answers each from the development server, with its status, body and
// type, and the context's policy as its Content-Security-Policy header
// (replacing any the server sent). A document that cannot be fetched is
// answered 502 with the policy all the same: the page never shows without
// it; `unanswered` is then called with its URI. The fetch runs on the UI
// thread, bounded by short time limits, which a development server on the
// loopback interface meets.
HRESULT serve_ui_documents_with_policy(ICoreWebView2* web_view, ICoreWebView2Environment* environment,
                                       const ApplicationContext& context,
                                       std::function<void(const std::wstring& uri)> unanswered);

// Whether the development server `server` answers a GET of `uri` at all,
// whatever its status. Blocks for as long as the fetch takes: off the UI
// thread.
bool ui_document_answers(const Url& server, const std::wstring& uri);

}  // namespace tessaly::shell::win32
