// What a development build says when a document of its web UI cannot be
// fetched: the one text for standard error and the 502 page that shows it.
#include "shell/content/fetch_failure.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/content/html_text.hpp"

namespace tessaly::shell {
namespace {

// The three parts are joined by fixed separators, and nothing stands in for an empty one.
TEST(FetchFailure, TextNamesTheDocumentTheStepAndTheDescription) {
  EXPECT_EQ(fetch_failure_text("http://localhost:1430/index.html", "sending the request",
                               "A connection with the server could not be established (os error 12029)"),
            "loading http://localhost:1430/index.html failed: sending the request: "
            "A connection with the server could not be established (os error 12029)");
  // With empty parts just the separators remain, hence the two spaces after "loading".
  EXPECT_EQ(fetch_failure_text("", "", ""), "loading  failed: : ");
}

// The text appears inside one paragraph, and a search that ends in npos proves that no script tag
// is there.
TEST(FetchFailure, PageShowsTheTextEscapedAndRunsNoScript) {
  const std::string page = fetch_failure_page("loading http://x/ failed: connecting: Unknown error (os error 5)");
  EXPECT_NE(page.find("<p>loading http://x/ failed: connecting: Unknown error (os error 5)</p>"), std::string::npos);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);

  // A URL may hold markup of its own. Its tag must arrive as visible text, and the quotes and the
  // ampersand are escaped as well.
  const std::string hostile = fetch_failure_page("loading http://x/<script>alert(1)</script>?a=\"'&b failed");
  EXPECT_NE(hostile.find("loading http://x/&lt;script&gt;alert(1)&lt;/script&gt;?a=&quot;&#39;&amp;b failed"),
            std::string::npos);
  EXPECT_EQ(hostile.find("<script"), std::string::npos);
}

// Each character is escaped once: "<" becomes "&lt;" and the ampersand this adds is not escaped
// again. Bytes outside ASCII pass unchanged, so UTF-8 such as C3 A9 stays whole.
TEST(HtmlText, EscapesTheFiveCharactersAndKeepsTheRest) {
  EXPECT_EQ(escape_html("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  EXPECT_EQ(escape_html(""), "");
  EXPECT_EQ(escape_html("d\xc3\xa9j\xc3\xa0 vu"), "d\xc3\xa9j\xc3\xa0 vu");
}

}  // namespace
}  // namespace tessaly::shell
