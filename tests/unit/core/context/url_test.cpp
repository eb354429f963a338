#include "core/context/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using tessaly::UrlForm;

// What each form reads: "origin path", or nothing when the text is refused.
struct UrlCase {
  const char* text;
  std::optional<std::string> strict;
  std::optional<std::string> page;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.text; }

std::optional<std::string> read(const char* text, UrlForm form) {
  const auto url = tessaly::parse_http_url(text, form);
  if (!url) return std::nullopt;
  return url->origin() + " " + url->path;
}

class ParseUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(ParseUrl, ReadsOriginAndPathOrRefuses) {
  EXPECT_EQ(read(GetParam().text, UrlForm::strict), GetParam().strict) << "strict";
  EXPECT_EQ(read(GetParam().text, UrlForm::page), GetParam().page) << "page";
}

const std::nullopt_t refused = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUrl,
    testing::Values(
        UrlCase{"http://localhost:1430/", "http://localhost:1430 /", "http://localhost:1430 /"},
        UrlCase{"HTTP://LocalHost:1430/App/", "http://localhost:1430 /App/",
                "http://localhost:1430 /App/"},
        // Default ports, written out or not.
        UrlCase{"https://example.org", "https://example.org:443 /", "https://example.org:443 /"},
        UrlCase{"http://h:80/x", "http://h:80 /x", "http://h:80 /x"},
        UrlCase{"http://h:/", refused, "http://h:80 /"},
        // Ports outside 1..65535 or not a number.
        UrlCase{"http://h:0/", refused, refused},
        UrlCase{"http://h:65536/", refused, refused},
        UrlCase{"http://h:12a/", refused, refused},
        UrlCase{"http://h:+80/", refused, refused},
        // User info never names the host.
        UrlCase{"http://u@h/", refused, "http://h:80 /"},
        UrlCase{"http://localhost:1430@evil.example:1430/", refused, "http://evil.example:1430 /"},
        // Query and fragment are no part of the origin or the path.
        UrlCase{"http://h/a?q=1", refused, "http://h:80 /a"},
        UrlCase{"http://h#f", refused, "http://h:80 /"},
        // A backslash ends the host as a slash does.
        UrlCase{"http://localhost:1430\\@evil/", refused, "http://localhost:1430 /@evil/"},
        // IPv6 addresses keep their brackets.
        UrlCase{"http://[::1]:1430/", "http://[::1]:1430 /", "http://[::1]:1430 /"},
        UrlCase{"http://[::ABC]/", "http://[::abc]:80 /", "http://[::abc]:80 /"},
        UrlCase{"http://[::1/", refused, refused},
        UrlCase{"http://[::1]x/", refused, refused},
        UrlCase{"http://[]/", refused, refused},
        UrlCase{"http://[zz]/", refused, refused},
        UrlCase{"http://127.0.0.1:1430/", "http://127.0.0.1:1430 /", "http://127.0.0.1:1430 /"},
        // The app's own scheme (the GTK app's carried UI) has no port at all.
        UrlCase{"tessaly://localhost/", "tessaly://localhost /", "tessaly://localhost /"},
        UrlCase{"Tessaly://LOCALHOST/a/b.js", "tessaly://localhost /a/b.js",
                "tessaly://localhost /a/b.js"},
        UrlCase{"tessaly://localhost:1430/", refused, refused},
        UrlCase{"tessaly://localhost:/", refused, refused},
        UrlCase{"tessaly:///index.html", refused, refused},
        // Not an http URL with a host.
        UrlCase{"http://", refused, refused},
        UrlCase{"http:///index.html", refused, refused},
        UrlCase{"http://:1430/", refused, refused},
        UrlCase{"localhost:1430", refused, refused},
        UrlCase{"file:///x", refused, refused},
        UrlCase{"ftp://h/", refused, refused},
        UrlCase{"about:blank", refused, refused},
        UrlCase{"null", refused, refused},
        UrlCase{"", refused, refused},
        UrlCase{"http://h h/", refused, refused},
        UrlCase{" http://h/", refused, refused},
        UrlCase{"http://h<x>/", refused, refused}),
    [](const testing::TestParamInfo<UrlCase>& c) { return "case" + std::to_string(c.index); });

TEST(Url, ResolvesAPageAgainstItsFolder) {
  const auto url = tessaly::parse_http_url("http://localhost:1430/app/start.html");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->resolve("index.html"), "http://localhost:1430/app/index.html");
  EXPECT_EQ(tessaly::parse_http_url("http://localhost:1430")->resolve("index.html"),
            "http://localhost:1430/index.html");
}

TEST(Url, ErrorNamesTheText) {
  EXPECT_EQ(tessaly::parse_http_url("http://localhost:99999/").error(),
            "not a usable URL (port): http://localhost:99999/");
}

}  // namespace
