/*
 * Words a failed document fetch as plain text and wraps such text in a small HTML page.
 */
#include "shell/content/fetch_failure.hpp"

#include "shell/content/html_text.hpp"

namespace tessaly::shell {

std::string fetch_failure_text(std::string_view url, std::string_view step, std::string_view description) {
  std::string text = "loading ";
  text += url;
  text += " failed: ";
  text += step;
  text += ": ";
  text += description;
  return text;
}

// Expects unescaped text, as fetch_failure_text returns it: text escaped beforehand would be
// escaped twice and show "&amp;" to the reader where "&" was meant.
std::string fetch_failure_page(std::string_view text) {
  return "<!DOCTYPE html>\n"
         "<html lang=\"en\">\n"
         "<head>\n"
         "<meta charset=\"utf-8\">\n"
         "<title>The web UI could not be loaded</title>\n"
         "</head>\n"
         "<body>\n"
         "<h1>The web UI could not be loaded</h1>\n"
         "<p>" + escape_html(text) + "</p>\n"
         "</body>\n"
         "</html>\n";
}

}  // namespace tessaly::shell
