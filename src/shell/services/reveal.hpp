#pragma once
// What every link opener checks before it asks the desktop to show an item
// in its folder, with the same error texts on every desktop.

#include <expected>
#include <filesystem>
#include <string>

namespace tessaly::shell {

// Whether `item` may be shown: it must be absolute and name something that
// exists (a dangling link counts: it is there to be shown). `item` is the
// path as the desktop reads it; `path` the text the page gave, which the
// errors quote.
std::expected<void, std::string> check_item_to_reveal(const std::filesystem::path& item,
                                                      const std::string& path);

}  // namespace tessaly::shell
