#pragma once
// What the opener refuses in a URL that the access scope let through: text
// that a desktop handler may read otherwise than the scope did, and mail
// links that ask the mail program for a local file.

#include <expected>
#include <string>
#include <string_view>

namespace tessaly::shell {

// Why `url` must not reach the desktop, as the reason of an argument error:
// it holds a control character (C0, DEL, C1) or white space (every Unicode
// space, the line and paragraph separators, and the invisible ones), or it
// is a mailto: URL with an `attach` or `attachment` parameter (in any case,
// percent-encoded or not). A NUL is refused before this is asked.
std::expected<void, std::string> check_url_to_open(std::string_view url);

}  // namespace tessaly::shell
