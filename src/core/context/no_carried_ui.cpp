// The table of carried files of a development build: empty. The UI comes
// from the development server.
#include "core/context/carried_ui.hpp"

namespace tessaly {

CarriedFiles carried_ui_files() noexcept { return {}; }

}  // namespace tessaly
