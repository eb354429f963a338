#pragma once
// The link opener on GTK desktops: GIO's default handlers, and the
// freedesktop file manager interface over D-Bus.

#include "shell/services/window_services.hpp"

namespace tessaly::shell::gtk {

class GioLinkOpener final : public LinkOpener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override;
  // Without a file manager on the session bus, opens the item's folder with
  // the default handler for folders; the item cannot be selected then.
  std::expected<void, std::string> reveal_item_in_dir(const std::string& path) override;
};

}  // namespace tessaly::shell::gtk
