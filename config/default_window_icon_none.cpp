// The headless tools carry no icon of their own, so their context has none.
#include "application_context.hpp"

namespace tessaly {

std::optional<WindowIcon> load_default_window_icon() { return std::nullopt; }

}  // namespace tessaly
