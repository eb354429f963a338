#include "shell/services/reveal.hpp"

#include <system_error>

namespace tessaly::shell {

std::expected<void, std::string> check_item_to_reveal(const std::filesystem::path& item,
                                                      const std::string& path) {
  if (!item.is_absolute()) return std::unexpected("not an absolute path: " + path);
  // Whatever keeps the item from being looked at (a folder on the way that
  // may not be read, ...) hides it just as well.
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(item, error))) {
    return std::unexpected("no such file or directory: " + path);
  }
  return {};
}

}  // namespace tessaly::shell
