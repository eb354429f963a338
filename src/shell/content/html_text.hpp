#pragma once
// Text put into the host's own HTML pages (the waiting page, a failed
// fetch's page), shared by every backend.

#include <string>
#include <string_view>

namespace tessaly::shell {

// `text` with &, <, >, " and ' as character references: safe in an
// element's content and in a quoted attribute.
std::string escape_html(std::string_view text);

}  // namespace tessaly::shell
