// The table of carried files as the build generates it (from
// tests/unit/shell/content/carried_fixture) and as every backend serves it.
#include "shell/content/embedded_ui.hpp"
#include "shell/bridge/page_calls.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <tuple>

namespace tessaly::shell {
namespace {

std::string header(const UiResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

// Copies the body by its iterators, so its length comes from the byte vector and a NUL byte would
// not cut it short.
std::string body(const UiResponse& response) {
  return {response.body.begin(), response.body.end()};
}

// The comparison goes index by index, so the order of the table is checked along with its
// contents: "100%.txt" comes first because a digit sorts before a letter, and "sub/a b.css" comes
// before "sub/index.html".
TEST(CarriedTable, HoldsEveryFileOfTheFolderWithItsBytesTypeAndHash) {
  // tests/unit/shell/content/carried_fixture, file by file, in byte order of the paths.
  const std::pair<std::string_view, std::string> expected[] = {
      {"100%.txt", "percent\n"},
      {"app.js", "console.log(\"app\");\n"},
      {"data.bin", std::string("\x00\x01\x02\xff", 4)},
      {"empty.txt", ""},
      {"index.html", "<!doctype html>\n<p>carried fixture</p>\n"},
      {"sub/a b.css", "body { color: red; }\n"},
      {"sub/index.html", "<p>sub</p>\n"},
  };
  const CarriedFiles files = carried_ui_files();
  // This has to be an assertion that ends the test: the loop uses the same index for both lists,
  // and a longer table would read past the end of expected.
  ASSERT_EQ(files.size(), std::size(expected));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].path, expected[i].first);
    // Both strings carry their length, so the NUL that starts data.bin is compared like any other
    // byte. This is also why its expected text is built with the explicit length 4.
    EXPECT_EQ(std::string(files[i].bytes.begin(), files[i].bytes.end()), expected[i].second) << files[i].path;
    EXPECT_EQ(files[i].content_type, content_type_for_path(files[i].path)) << files[i].path;
    // A SHA-256 hash has 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(files[i].sha256.size(), 64U) << files[i].path;
  }
  // sha256sum of the fixture's index.html
  EXPECT_EQ(find_carried_file(files, "index.html")->sha256,
            "9ed36e9f03909694533f6105f44d0910c88d1a2e70883b75e38ca880a257cba3");
}

// The extension is matched without regard to letter case ("app.JS" is JavaScript), and it must
// belong to the last segment: the dot in "js.dir/readme" is in a folder's name, so the file gets
// the fallback type.
TEST(CarriedTable, ContentTypesByExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/app.JS", "text/javascript; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"logo.svg", "image/svg+xml"},
      {"font.woff2", "font/woff2"},
      {"module.wasm", "application/wasm"},
      {"data.bin", "application/octet-stream"},
      {"html", "application/octet-stream"},       // a name, not an extension
      {"js.dir/readme", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for_path(path), type) << path;
}

// The query and fragment are cut, the leading slash is dropped, escapes are decoded and a path
// ending in a slash gets "index.html". Decoding happens once: "/100%25.txt" becomes "100%.txt",
// whose remaining percent sign is not read as the start of another escape.
TEST(CarriedPath, NamesTheEntryARequestMeans) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/sub/", "sub/index.html"},
      {"/app.js?v=2#top", "app.js"},
      {"/sub/a%20b.css", "sub/a b.css"},
      {"/100%25.txt", "100%.txt"},
      {"/%61pp.js", "app.js"},
  };
  for (const auto& [url_path, entry] : cases) {
    // The entry is wrapped in an optional so that a refused path shows up as a failed comparison
    // and nothing empty is dereferenced.
    EXPECT_EQ(carried_path(url_path), std::optional<std::string>(entry)) << url_path;
  }
}

// Refusal is the empty optional. Dot segments are refused written plainly or as %2e, and an
// escaped slash is refused although "/sub%2findex.html" would decode to an entry that exists.
// Empty segments, backslashes, control characters, incomplete or invalid escapes and a missing
// leading slash are refused too.
TEST(CarriedPath, RefusesEveryPathThatCouldLeaveTheTable) {
  const std::string_view refused[] = {
      "",                  "index.html",       "/../index.html",   "/sub/../index.html",
      "/./index.html",     "/sub/..",          "/%2e%2e/index.html", "/%2E%2E/%2E%2E/etc/passwd",
      "/sub%2findex.html", "/sub%2Findex.html", "/sub%5cindex.html", "/sub\\index.html",
      "//index.html",      "/sub//index.html", "/index.html%00.js", "/%zz",
      "/%2",               "/%",               "/a\tb",
  };
  for (const std::string_view path : refused) {
    EXPECT_EQ(carried_path(path), std::nullopt) << path;
  }
  // An embedded NUL in the request text itself.
  EXPECT_EQ(carried_path(std::string_view("/index.html\0.js", 15)), std::nullopt);
}

TEST(ServeCarriedFile, AnswersFilesWithTypeHashAndPolicy) {
  const CarriedFiles files = carried_ui_files();
  const std::string_view policy = "default-src 'self'";
  const UiResponse page = serve_carried_file(files, policy, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(body(page), "<!doctype html>\n<p>carried fixture</p>\n");
  EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header(page, "Content-Security-Policy"), policy);
  // The quotation marks are part of the ETag value, and between them stands the hash the table
  // holds for index.html.
  EXPECT_EQ(header(page, "ETag"),
            "\"9ed36e9f03909694533f6105f44d0910c88d1a2e70883b75e38ca880a257cba3\"");

  // A carried file without bytes is still found: the status, not the empty body, tells it from a
  // missing one.
  const UiResponse empty = serve_carried_file(files, policy, "GET", "/empty.txt");
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.body.empty());

  // app.js has content, so the empty body here comes from the HEAD method, while the status and
  // type stay those of a GET.
  const UiResponse head = serve_carried_file(files, policy, "HEAD", "/app.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(header(head, "Content-Type"), "text/javascript; charset=utf-8");
}

// "/sub" is 404 though "/sub/" would mean sub/index.html. The 405 rows name a file that exists, so
// their status comes from the method. Errors carry the policy but no ETag, as there is no file for
// one to describe.
TEST(ServeCarriedFile, MissingRefusedAndOtherMethodsStillCarryThePolicy) {
  const CarriedFiles files = carried_ui_files();
  const std::tuple<std::string_view, std::string_view, int> cases[] = {
      {"GET", "/missing.js", 404},
      {"GET", "/sub", 404},  // a folder is not a file
      {"GET", "/../index.html", 404},
      {"GET", "/sub%2findex.html", 404},
      {"POST", "/index.html", 405},
      {"DELETE", "/index.html", 405},
  };
  for (const auto& [method, path, status] : cases) {
    const UiResponse response = serve_carried_file(files, "P", method, path);
    EXPECT_EQ(response.status, status) << method << " " << path;
    EXPECT_TRUE(response.body.empty()) << path;
    EXPECT_EQ(header(response, "Content-Security-Policy"), "P") << path;
    EXPECT_EQ(header(response, "ETag"), "<none>") << path;
  }
}

// The same source is asked before and after it gets carried files, which shows that they take
// precedence while dev_server is still set.
TEST(UiBaseUrl, DevelopmentServerWithoutCarriedFilesOtherwiseTheAppsOwnOrigin) {
  UiSource source;
  source.dev_server = *parse_http_url("http://localhost:1430/");
  EXPECT_EQ(ui_base_url(source, kCarriedUiUrlGtk).origin(), "http://localhost:1430");
  source.carried_files = carried_ui_files();
  EXPECT_EQ(ui_base_url(source, kCarriedUiUrlGtk).origin(), "tessaly://localhost");
  EXPECT_EQ(ui_base_url(source, kCarriedUiUrlGtk).resolve("index.html"), "tessaly://localhost/index.html");
  // origin() writes the port even when it is the default of the scheme. page_origin, tested next,
  // leaves it out.
  EXPECT_EQ(ui_base_url(source, kCarriedUiUrlWindows).origin(), "https://tessaly.localhost:443");
}

// A port is dropped when it is the default of the scheme, as 80 is for http, and kept otherwise,
// as 8443 is for https. page_url replaces the last segment of the base: "/app/start.html" with
// "index.html" gives "/app/index.html".
TEST(PageOrigin, WritesTheOriginAsAPageSeesIt) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"http://localhost:1430/", "http://localhost:1430"},
      {"https://tessaly.localhost/", "https://tessaly.localhost"},
      {"http://h:80/", "http://h"},
      {"https://h:8443/", "https://h:8443"},
      {"tessaly://localhost/", "tessaly://localhost"},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(page_origin(*parse_http_url(url)), origin) << url;
  EXPECT_EQ(page_url(*parse_http_url("https://tessaly.localhost/app/start.html"), "index.html"),
            "https://tessaly.localhost/app/index.html");
}

// Trust needs both the page and the script's origin to match the UI's origin. The row with the
// right page but a script from localhost:1430 is refused, and so is the same host under http where
// https is expected.
TEST(CarriedUiTrust, OnlyTheCarriedOriginIsTrustedWhenFilesAreCarried) {
  const AccessPolicy policy = default_access_policy();
  UiSource source;
  source.dev_server = *parse_http_url("http://localhost:1430/");
  source.carried_files = carried_ui_files();
  struct Case {
    std::string_view carried_url;
    std::string_view page;
    std::string_view script_origin;
    bool trusted;
  };
  const Case cases[] = {
      {kCarriedUiUrlGtk, "tessaly://localhost/index.html", "tessaly://localhost", true},
      {kCarriedUiUrlGtk, "tessaly://localhost/sub/page.html?x#y", "tessaly://localhost", true},
      {kCarriedUiUrlGtk, "http://localhost:1430/index.html", "http://localhost:1430", false},
      {kCarriedUiUrlGtk, "tessaly://other/index.html", "tessaly://other", false},
      {kCarriedUiUrlGtk, "tessaly://localhost/index.html", "http://localhost:1430", false},
      {kCarriedUiUrlWindows, "https://tessaly.localhost/index.html", "https://tessaly.localhost", true},
      {kCarriedUiUrlWindows, "http://tessaly.localhost/index.html", "http://tessaly.localhost", false},
      {kCarriedUiUrlWindows, "http://localhost:1430/index.html", "http://localhost:1430", false},
  };
  for (const Case& c : cases) {
    // The router keeps a pointer to the policy, which therefore has to outlive it. The check for
    // trust gets by without commands or services. For the Windows URL ui_origin ends in ":443"
    // while the page's origin has no port, and the two must still count as equal.
    const PageCallRouter router{.policy = &policy,
                                .ui_origin = ui_base_url(source, c.carried_url).origin(),
                                .commands = {},
                                .services = nullptr};
    // The window and the bridge flag are the same in each case, so the origins alone decide the
    // outcome.
    const CallSource call_source{.window_label = "main",
                                 .page_url = c.page,
                                 .from_bridge_script = true,
                                 .script_origin = c.script_origin};
    EXPECT_EQ(is_trusted_source(router, call_source), c.trusted) << c.page << " " << c.script_origin;
  }
}

}  // namespace
}  // namespace tessaly::shell
