#pragma once
// The link opener's work on the desktop, one implementation per backend
// (gtk/link_opener_gtk.cpp). The access check has already been made when
// these are called: they open whatever they are given.

#include <expected>
#include <string>

namespace tessaly::shell {

// Opens `url` with the desktop's default handler for its scheme (browser,
// mail program, ...), outside the application, without a shell in between.
// Returns once the handler has been started; the error says why it was not.
std::expected<void, std::string> open_with_default_handler(const std::string& url);

// Shows the file or folder at `path` (absolute) in the file manager. The
// error says why it could not, e.g. when the path does not exist.
std::expected<void, std::string> reveal_in_file_manager(const std::string& path);

}  // namespace tessaly::shell
