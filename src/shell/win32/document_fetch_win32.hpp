#pragma once
// A development build's documents fetched from the development server
// (WinHTTP), for the resource-request handler to hand to the web view with
// the content security policy (resource_requests_win32.cpp), and for the
// probe of the server while the waiting page shows.

#include <windows.h>

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "core/context/application_context.hpp"

namespace tessaly::shell::win32 {

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

struct FetchedDocument {
  DWORD status = 0;
  std::wstring reason;
  std::wstring content_type;  // empty when the server sent none
  // The response's headers that the web view needs as the server sent them:
  // its caching headers, and Location, for a redirect is not followed here.
  HeaderList passed_headers;
  std::string body;
};

// The names of the response headers kept in FetchedDocument::passed_headers.
inline constexpr const wchar_t* kPassedResponseHeaders[] = {L"Cache-Control", L"ETag", L"Expires",
                                                            L"Last-Modified", L"Vary", L"Location"};

// Why a fetch failed: the step ("connecting", "sending the request", ...)
// and the error code that step reported.
struct FetchFailure {
  const char* step = "";
  DWORD code = 0;
};

// "{the error's text} (os error {code})", WinHTTP's own texts included.
std::string fetch_error_description(const FetchFailure& failure);

// A GET of `uri` from the development server `server` (only that server is
// asked, whatever the URI says) with the request headers `headers`, bounded
// by time limits of a few seconds per step, which a development server on
// the loopback interface meets. A redirect is not followed: it is the
// answer. Blocks for as long as the fetch takes: off the UI thread.
std::expected<FetchedDocument, FetchFailure> fetch_document(const Url& server, const std::wstring& uri,
                                                            const HeaderList& headers = {});

// Whether the development server `server` answers a GET of `uri` at all,
// whatever its status. Blocks for as long as the fetch takes: off the UI
// thread.
bool ui_document_answers(const Url& server, const std::wstring& uri);

}  // namespace tessaly::shell::win32
