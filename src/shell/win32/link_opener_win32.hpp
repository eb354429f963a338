#pragma once
// The link opener on Windows: the shell's default handler for a URL, and
// Explorer for showing an item in its folder.

#include "shell/services/window_services.hpp"

namespace tessaly::shell::win32 {

class ShellLinkOpener final : public LinkOpener {
 public:
  // ShellExecuteExW with the default verb: never through a command shell.
  std::expected<void, std::string> open_url(const std::string& url) override;
  // Opens the item's folder in Explorer with the item selected.
  std::expected<void, std::string> reveal_item_in_dir(const std::string& path) override;
};

}  // namespace tessaly::shell::win32
