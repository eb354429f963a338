// A development build's documents fetched from the development server with
// WinHTTP (document_fetch_win32.hpp); each failure keeps its step and code.
#if !defined(_WIN32)
#error "document_fetch_win32.cpp is for Windows only"
#endif

#include "shell/win32/document_fetch_win32.hpp"

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "platform/handles_win32.hpp"
#include "platform/win32_support.hpp"

namespace tessaly::shell::win32 {
namespace {

using platform::win32::ScopedInternet;
using platform::win32::to_wide;

// Given to WinHttpSetTimeouts four times, for resolving, connecting, sending and receiving, so it
// bounds each of these waits and not the whole fetch, which can take longer than ten seconds.
constexpr int kTimeoutMs = 10000;

// The error code is read while the return value is built, before the caller's scoped handles close
// and could overwrite it. Call this directly after the failing call, with nothing in between.
// `step` is kept as a bare pointer, so pass a string literal.
std::unexpected<FetchFailure> failed(const char* step) { return std::unexpected(FetchFailure{step, ::GetLastError()}); }

// A header's text; empty when the response has none. `name` for
// WINHTTP_QUERY_CUSTOM.
std::wstring query_text(HINTERNET request, DWORD what, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
  // Asked without a buffer, the call fails but stores the size needed in bytes, terminator
  // included. A header that is absent leaves the 0.
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request, what, name, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) return {};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, what, name, text.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) return {};
  // On success the count no longer includes the terminator. For "OK" the first call gives 6 bytes
  // and a buffer of 4 characters, the second gives 4 bytes, and the text ends up 2 long.
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

// "Name: value\r\n" for each header whose name and value hold no line break.
std::wstring header_block(const HeaderList& headers) {
  std::wstring block;
  for (const auto& [name, value] : headers) {
    // A colon is refused in the name only, where it would move the boundary to the value; values
    // such as URLs may hold one. A refused header is left out and the fetch goes on without it.
    if (name.find_first_of(L"\r\n:") != std::wstring::npos || value.find_first_of(L"\r\n") != std::wstring::npos) {
      continue;
    }
    block += name + L": " + value + L"\r\n";
  }
  return block;
}

}  // namespace

std::string fetch_error_description(const FetchFailure& failure) {
  // WinHTTP's codes (12xxx) have their texts in its own module.
  return platform::win32::error_description(failure.code, ::GetModuleHandleW(L"winhttp.dll"));
}

std::expected<FetchedDocument, FetchFailure> fetch_document(const Url& server, const std::wstring& uri,
                                                            const HeaderList& headers) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A length of -1 with a null pointer asks for a pointer into `uri` instead of a copy. The parts
  // are not null-terminated, so they are read with their lengths, and only while `uri` lives.
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(uri.c_str(), 0, 0, &parts)) return failed("reading the URL");
  // The query travels in the extra info: "/app?x=1" arrives as "/app" and "?x=1" and is joined
  // again here.
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  // Only the UI source's own server is asked, whatever the URI says.
  const ScopedInternet session(
      ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failed("opening a session");
  ::WinHttpSetTimeouts(session.get(), kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
  // This only names the target. A server that is not running shows up as a failure of "sending the
  // request".
  const ScopedInternet connection(
      ::WinHttpConnect(session.get(), to_wide(server.host).c_str(), static_cast<INTERNET_PORT>(server.port), 0));
  if (!connection) return failed("connecting");
  const ScopedInternet request(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                    server.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return failed("opening the request");
  // A redirect goes back to the web view, whose navigation rules decide on it.
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  // Has to come before the request is sent, since WinHTTP follows redirects by default while
  // receiving the response.
  if (!::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof(no_redirects))) {
    return failed("turning redirects off");
  }
  const std::wstring extra = header_block(headers);
  // The length -1 lets WinHTTP measure the null-terminated block itself.
  if (!::WinHttpSendRequest(request.get(), extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                            extra.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return failed("sending the request");
  }
  if (!::WinHttpReceiveResponse(request.get(), nullptr)) return failed("receiving the response");
  FetchedDocument document;
  DWORD size = sizeof(document.status);
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &document.status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return failed("reading the status");
  }
  document.reason = query_text(request.get(), WINHTTP_QUERY_STATUS_TEXT);
  document.content_type = query_text(request.get(), WINHTTP_QUERY_CONTENT_TYPE);
  for (const wchar_t* name : kPassedResponseHeaders) {
    // A header sent with an empty value counts as absent.
    std::wstring value = query_text(request.get(), WINHTTP_QUERY_CUSTOM, name);
    if (!value.empty()) document.passed_headers.emplace_back(name, std::move(value));
  }
  for (;;) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request.get(), &available)) return failed("waiting for the body");
    if (available == 0) break;
    // The body grows by what is announced, then shrinks to what was read: with 1000 bytes held,
    // 500 available and 300 read, it goes to 1500 and back to 1300. An error midway drops the
    // whole document.
    const std::size_t at = document.body.size();
    document.body.resize(at + available);
    DWORD read = 0;
    if (!::WinHttpReadData(request.get(), document.body.data() + at, available, &read)) {
      return failed("reading the body");
    }
    document.body.resize(at + read);
  }
  return document;
}

// A 404 or a redirect counts as an answer, but the body must also arrive completely.
bool ui_document_answers(const Url& server, const std::wstring& uri) { return fetch_document(server, uri).has_value(); }

}  // namespace tessaly::shell::win32
