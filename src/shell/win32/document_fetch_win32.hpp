#pragma once
// A development build's documents fetched from the development server
// (WinHTTP), for the resource-request handler to hand to the web view with
// the content security policy (resource_requests_win32.cpp), and for the
// probe of the server while the waiting page shows.

#include <windows.h>

#include <expected>
#include <string>

#include "core/context/application_context.hpp"

namespace tessaly::shell::win32 {

struct FetchedDocument {
  DWORD status = 0;
  std::wstring reason;
  std::wstring content_type;  // empty when the server sent none
  std::string body;
};

// Why a fetch failed: the step ("connecting", "sending the request", ...)
// and the error code that step reported.
struct FetchFailure {
  const char* step = "";
  DWORD code = 0;
};

// "{the error's text} (os error {code})", WinHTTP's own texts included.
std::string fetch_error_description(const FetchFailure& failure);

// A GET of `uri` from the development server `server` (only that server is
// asked, whatever the URI says), bounded by time limits of a few seconds,
// which a development server on the loopback interface meets. Blocks for as
// long as the fetch takes.
std::expected<FetchedDocument, FetchFailure> fetch_document(const Url& server, const std::wstring& uri);

// Whether the development server `server` answers a GET of `uri` at all,
// whatever its status. Blocks for as long as the fetch takes: off the UI
// thread.
bool ui_document_answers(const Url& server, const std::wstring& uri);

}  // namespace tessaly::shell::win32
