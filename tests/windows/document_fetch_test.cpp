// A development build's document fetch (WinHTTP) under Wine, against
// servers of the test's own on the loopback interface: a failure names the
// step that failed and the system's code, as the 502 page and the line on
// standard error show them; a server that answers gives its document.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/context/url.hpp"
#include "shell/content/fetch_failure.hpp"
#include "shell/win32/document_fetch_win32.hpp"

namespace tessaly::shell::win32 {
namespace {

constexpr DWORD kCannotConnect = 12029;  // ERROR_WINHTTP_CANNOT_CONNECT

// Winsock has to be started before the tests' own socket calls work. Each test's WSAStartup is
// paired with a WSACleanup, since Windows counts the two per process.
class DocumentFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { ::WSACleanup(); }
};

// A listening socket on 127.0.0.1 at a port the system picks.
SOCKET listen_on_loopback(int& port) {
  // Returns a socket that is already listening, or INVALID_SOCKET with `port` left as it was.
  // Because the system queues connections from listen() on, a fetch may connect before the server
  // thread has reached accept(). The caller closes the socket.
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 4) != 0) {
    return INVALID_SOCKET;
  }
  // The address was bound with port 0, so the real number is known only by asking the socket. It
  // comes back in network byte order, hence ntohs.
  int size = sizeof(address);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return listener;
}

// The check is an EXPECT because gtest's ASSERT macros return without a value and so can't be used
// in a function that returns one.
Url server_at(int port) {
  auto url = parse_http_url("http://127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(url) << url.error();
  return *url;
}

std::wstring page_at(int port) { return L"http://127.0.0.1:" + std::to_wstring(port) + L"/index.html"; }

// Takes one connection: reads the request's head into `request`, sends
// `answer` and closes. Another connection (a redirect followed) is never taken.
std::thread serve_once(SOCKET listener, std::string answer, std::string& request) {
  // `answer` moves into the thread, but `request` is held by reference: the caller's string must
  // outlive the thread and may be read only after join().
  return std::thread([listener, answer = std::move(answer), &request] {
    const SOCKET client = ::accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    char buffer[1024];
    // The head may arrive in several pieces. Searching all the text gathered so far finds the
    // blank line even when its four bytes are split between two reads.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int got = ::recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    ::send(client, answer.data(), static_cast<int>(answer.size()), 0);
    ::shutdown(client, SD_SEND);
    // Reads on until the client closes its side or the connection fails. Closing a socket with
    // unread data can reset the connection, and the client could then lose the answer.
    while (::recv(client, buffer, sizeof(buffer), 0) > 0) {
    }
    ::closesocket(client);
  });
}

TEST_F(DocumentFetch, AClosedPortFailsInTheSendWithTheSystemsCode) {
  // A port that was just free and is closed again: nothing listens there.
  int port = 0;
  const SOCKET probe = listen_on_loopback(port);
  ASSERT_NE(probe, INVALID_SOCKET);
  ::closesocket(probe);

  const auto fetched = fetch_document(server_at(port), page_at(port));
  ASSERT_FALSE(fetched);
  EXPECT_STREQ(fetched.error().step, "sending the request");
  EXPECT_EQ(fetched.error().code, kCannotConnect);
  const std::string description = fetch_error_description(fetched.error());
  EXPECT_TRUE(description.ends_with(" (os error 12029)")) << description;
  // Together with the check above, this requires some message text before the code: a description
  // that is only " (os error 12029)" fails here.
  EXPECT_FALSE(description.starts_with(" (os error")) << description;

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/index.html";
  const std::string text = fetch_failure_text(url, fetched.error().step, description);
  std::printf("the failure's text: %s\n", text.c_str());
  EXPECT_TRUE(text.starts_with("loading " + url + " failed: sending the request: ")) << text;
  EXPECT_NE(fetch_failure_page(text).find("failed: sending the request: "), std::string::npos);
}

TEST_F(DocumentFetch, AServerThatHangsUpFailsInTheReceive) {
  int port = 0;
  const SOCKET listener = listen_on_loopback(port);
  ASSERT_NE(listener, INVALID_SOCKET);
  // Takes the connection and closes it without a word.
  std::thread server([listener] {
    // The connection itself succeeds, so the send step is passed and the failure shows up only
    // when the response is awaited.
    const SOCKET client = ::accept(listener, nullptr, nullptr);
    if (client != INVALID_SOCKET) ::closesocket(client);
  });
  const auto fetched = fetch_document(server_at(port), page_at(port));
  // The join comes before the listener is closed because the thread still uses it in accept(),
  // which returns once the fetch has connected.
  server.join();
  ::closesocket(listener);
  ASSERT_FALSE(fetched);
  EXPECT_STREQ(fetched.error().step, "receiving the response");
  // Any nonzero code will do here; the step is what the test pins down.
  EXPECT_NE(fetched.error().code, 0u);
  std::printf("the failure: %s: %s\n", fetched.error().step, fetch_error_description(fetched.error()).c_str());
}

TEST_F(DocumentFetch, AServerThatAnswersGivesItsDocument) {
  int port = 0;
  const SOCKET listener = listen_on_loopback(port);
  ASSERT_NE(listener, INVALID_SOCKET);
  std::string request;
  std::thread server = serve_once(listener,
                                  "HTTP/1.1 404 Not Here\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 5\r\n"
                                  "Connection: close\r\n\r\nnope!",
                                  request);
  const auto fetched = fetch_document(server_at(port), page_at(port) + L"?a=1");
  server.join();
  ::closesocket(listener);
  // An HTTP error status still counts as a successful fetch: the 404 arrives with its own reason,
  // type and body, and only a failed exchange gives an error.
  ASSERT_TRUE(fetched) << fetched.error().step << ": " << fetch_error_description(fetched.error());
  EXPECT_EQ(fetched->status, 404u);
  EXPECT_EQ(fetched->reason, L"Not Here");
  EXPECT_EQ(fetched->content_type, L"text/html; charset=utf-8");
  EXPECT_EQ(fetched->body, "nope!");
  // The request line carries the path and query of the page's address, without scheme or host.
  // `request` is complete here because the server thread has been joined.
  EXPECT_TRUE(request.starts_with("GET /index.html?a=1 HTTP/1.1\r\n")) << request;
}

TEST_F(DocumentFetch, ARedirectIsTheAnswerWithItsLocationAndCachingHeadersAndTheRequestsHeadersGoAlong) {
  int port = 0;
  const SOCKET listener = listen_on_loopback(port);
  ASSERT_NE(listener, INVALID_SOCKET);
  std::string request;
  std::thread server = serve_once(listener,
                                  "HTTP/1.1 302 Found\r\nLocation: /elsewhere.html\r\nCache-Control: no-cache\r\n"
                                  "ETag: \"v2\"\r\nSet-Cookie: a=b\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                                  request);
  const HeaderList headers{{L"Accept", L"text/html"},
                           {L"If-None-Match", L"\"v1\""},
                           {L"X-Split", L"a\r\nInjected: yes"}};  // never sent: it would be two headers
  const auto fetched = fetch_document(server_at(port), page_at(port), headers);
  server.join();
  ::closesocket(listener);
  ASSERT_TRUE(fetched) << fetched.error().step << ": " << fetch_error_description(fetched.error());
  // A fetch that followed the redirect would connect a second time and get no answer, so seeing
  // the 302 itself shows that it was not followed.
  EXPECT_EQ(fetched->status, 302u);
  // Set-Cookie, Content-Length and Connection were sent too but are not in the expected list,
  // which also has Location last although the server sent it first.
  EXPECT_EQ(fetched->passed_headers, (HeaderList{{L"Cache-Control", L"no-cache"},
                                                 {L"ETag", L"\"v2\""},
                                                 {L"Location", L"/elsewhere.html"}}));
  // The leading line break ties the match to a whole header line, so the text can't match inside
  // another header.
  EXPECT_NE(request.find("\r\nAccept: text/html\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nIf-None-Match: \"v1\"\r\n"), std::string::npos) << request;
  EXPECT_EQ(request.find("Injected"), std::string::npos) << request;
  // With the check above, this shows that the header is dropped whole: neither its name with a
  // shortened value nor the injected line goes out.
  EXPECT_EQ(request.find("X-Split"), std::string::npos) << request;
}

}  // namespace
}  // namespace tessaly::shell::win32
