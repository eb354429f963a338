#pragma once
// What a development build says when a document of its web UI cannot be
// fetched from the development server (a backend that fetches the UI's
// documents itself, as WebView2's does): one text naming the document, the
// step that failed and the system's description of its error, written to
// standard error and shown, escaped, in the small page of the 502 answer.

#include <string>
#include <string_view>

namespace tessaly::shell {

// "loading {url} failed: {step}: {description}", e.g. "loading
// http://localhost:1430/index.html failed: sending the request: A connection
// with the server could not be established (os error 12029)".
std::string fetch_failure_text(std::string_view url, std::string_view step, std::string_view description);

// The 502 answer's page: `text` escaped, no script, no style.
std::string fetch_failure_page(std::string_view text);

}  // namespace tessaly::shell
