/*
 * Builds the page shown while the web UI's server does not answer, serves it, and recognises the
 * URL its Close link leads to. The page holds no script and no refresh, so it neither retries nor
 * closes the window by itself. Close is an ordinary link to kWaitingClosePath, and
 * is_waiting_close_url tells a navigation to that path from others.
 */
#include "shell/content/waiting_page.hpp"

#include "shell/content/html_text.hpp"
#include "shell/content/policy_header.hpp"

namespace tessaly::shell {
namespace {

// Without '?' or '#', find_first_of returns npos and substr keeps the whole text; "/a?x=1" gives
// "/a".
std::string_view without_query(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

std::string waiting_page_html(std::string_view ui_url) {
  // Escaped because the URL lands inside the code element, where a '&' or '<' in it would
  // otherwise be read as markup.
  const std::string url = escape_html(ui_url);
  // Opaque, since the window itself may be transparent; no script, so the
  // policy's script-src never comes into play.
  return "<!DOCTYPE html>\n"
         "<html lang=\"en\">\n"
         "<head>\n"
         "<meta charset=\"utf-8\">\n"
         "<title>Waiting for the web UI</title>\n"
         "<style>\n"
         "  html, body { margin: 0; height: 100%; }\n"
         "  body { display: flex; align-items: center; justify-content: center;\n"
         "         background: #1b1e24; color: #e6e8eb;\n"
         "         font: 15px/1.5 system-ui, sans-serif; }\n"
         "  main { max-width: 36em; padding: 2em; text-align: center; }\n"
         "  h1 { font-size: 1.3em; font-weight: 600; margin: 0 0 .6em; }\n"
         "  code { color: #9ecbff; word-break: break-all; }\n"
         "  p { margin: 0 0 1.4em; color: #b8bcc4; }\n"
         "  a.button { display: inline-block; padding: .45em 1.6em; border-radius: 6px;\n"
         "             background: #3a3f4b; color: #fff; text-decoration: none; }\n"
         "  a.button:hover, a.button:focus { background: #4b5262; outline: none; }\n"
         "</style>\n"
         "</head>\n"
         "<body>\n"
         "<main>\n"
         "<h1>The web UI does not answer yet</h1>\n"
         "<p>Nothing answers at <code>" + url + "</code>. Start its development server; "
         "the window tries again every second and shows the web UI as soon as it answers.</p>\n"
         "<a class=\"button\" role=\"button\" href=\"" + std::string(kWaitingClosePath) + "\">Close</a>\n"
         "</main>\n"
         "</body>\n"
         "</html>\n";
}

UiResponse serve_waiting_page(std::string_view html, std::string_view policy, std::string_view method,
                              std::string_view url_path) {
  UiResponse response;
  response.status = 404;
  response.reason = "Not Found";
  response.content_type = "text/plain; charset=utf-8";
  const bool head = method == "HEAD";
  if (method != "GET" && !head) {
    response.status = 405;
    response.reason = "Method Not Allowed";
  } else if (without_query(url_path) == kWaitingPagePath) {
    response.status = 200;
    response.reason = "OK";
    response.content_type = "text/html; charset=utf-8";
    if (!head) {
      // The body views the characters of html without copying them, so the caller must keep that
      // string alive and unchanged as long as the response is used.
      response.body = {reinterpret_cast<const unsigned char*>(html.data()), html.size()};
    }
  }
  response.headers.emplace_back(kPolicyHeader, std::string(policy));
  response.headers.emplace_back("Content-Type", std::string(response.content_type));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Keeps caches from storing the page, so that an old copy cannot appear later in place of a
  // fresh answer.
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

bool is_waiting_close_url(std::string_view url, std::string_view origin) {
  url = without_query(url);
  return url.size() == origin.size() + kWaitingClosePath.size() && url.starts_with(origin) &&
         url.ends_with(kWaitingClosePath);
}

}  // namespace tessaly::shell
