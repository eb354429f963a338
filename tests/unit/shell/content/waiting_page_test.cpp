// The waiting page a development build shows while its web UI does not
// answer: what the app's own origin serves then, and the Close URL.
#include "shell/content/waiting_page.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessaly::shell {
namespace {

constexpr std::string_view kPolicy = "default-src 'self'";

std::string header(const UiResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

// The page needs no script because closing is a plain link to a path of the app's own origin. The
// UI's address is escaped before it goes into the page, so markup in it can't become an element.
TEST(WaitingPage, NamesTheUiUrlEscapedAndRunsNoScript) {
  const std::string html = waiting_page_html("http://localhost:1430/");
  EXPECT_NE(html.find("<code>http://localhost:1430/</code>"), std::string::npos);
  EXPECT_NE(html.find("does not answer yet"), std::string::npos);
  EXPECT_NE(html.find("href=\"/__tessaly/close\""), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);

  const std::string hostile = waiting_page_html("http://x/<script>\"'&");
  EXPECT_NE(hostile.find("http://x/&lt;script&gt;&quot;&#39;&amp;"), std::string::npos);
  EXPECT_EQ(hostile.find("<script"), std::string::npos);
}

// The path is compared as written once the query is cut: "?t=1" still matches, but a trailing
// slash does not, nor does "%77aiting", which would decode to the right name. The close path gets
// 404, since it is recognised by is_waiting_close_url and not served.
TEST(WaitingPage, IsTheOnlyThingTheOriginServesEachAnswerWithThePolicy) {
  const std::string html = waiting_page_html("http://localhost:1430/");
  // with_body is separate from the status because a HEAD request is answered with 200 and no body.
  struct Case {
    std::string_view method;
    std::string_view path;
    int status;
    bool with_body;
  };
  for (const Case& c : {Case{"GET", "/__tessaly/waiting", 200, true},
                        Case{"GET", "/__tessaly/waiting?t=1", 200, true},
                        Case{"HEAD", "/__tessaly/waiting", 200, false},
                        Case{"POST", "/__tessaly/waiting", 405, false},
                        Case{"GET", "/__tessaly/close", 404, false},
                        Case{"GET", "/index.html", 404, false},
                        Case{"GET", "/__tessaly/waiting/", 404, false},
                        Case{"GET", "/__tessaly/%77aiting", 404, false},
                        Case{"GET", "", 404, false}}) {
    const UiResponse answer = serve_waiting_page(html, kPolicy, c.method, c.path);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), c.with_body ? html : "") << c.path;
    EXPECT_EQ(header(answer, "Content-Security-Policy"), kPolicy) << c.path;
    // Refusals have a plain text type even though their body is empty.
    EXPECT_EQ(header(answer, "Content-Type"),
              c.status == 200 ? "text/html; charset=utf-8" : "text/plain; charset=utf-8") << c.path;
  }
}

// The origin and the path must both match in full, while a query or a fragment after them, even a
// bare "?", is allowed.
TEST(WaitingPage, CloseUrlIsExactlyTheOriginsOwn) {
  constexpr std::string_view origin = "tessaly://localhost";
  for (const std::string_view url : {"tessaly://localhost/__tessaly/close", "tessaly://localhost/__tessaly/close?",
                                     "tessaly://localhost/__tessaly/close#x"}) {
    EXPECT_TRUE(is_waiting_close_url(url, origin)) << url;
  }
  for (const std::string_view url :
       {"tessaly://localhost/__tessaly/close/", "tessaly://localhost/__tessaly/closed",
        "tessaly://localhost/x/__tessaly/close", "http://localhost:1430/__tessaly/close",
        "tessaly://localhostx/__tessaly/close", "tessaly://localhost/__tessaly/waiting", ""}) {
    EXPECT_FALSE(is_waiting_close_url(url, origin)) << url;
  }
}

}  // namespace
}  // namespace tessaly::shell
