#include "shell/services/app_service.hpp"

namespace tessaly::shell {
namespace {

ServiceOperation answer_with(Json value) {
  return [value = std::move(value)](const CommandCall&) -> CommandResult { return value; };
}

}  // namespace

void add_app_services(ServiceTable& services, const Identity& identity) {
  services.insert_or_assign("app.name", answer_with(Json(identity.product_name)));
  services.insert_or_assign("app.version", answer_with(Json(identity.version)));
  services.insert_or_assign("app.identifier", answer_with(Json(identity.identifier)));
  // The window shell is this program's own code, built with it from the same
  // source: its version is the program's.
  services.insert_or_assign("app.shell_version", answer_with(Json(identity.version)));
  // The program is not told which package installed it (the same build goes
  // into the .deb, runs from the build tree, ...): null.
  services.insert_or_assign("app.bundle_type", answer_with(Json(nullptr)));
  // One window, the main window, and no operation to open another.
  services.insert_or_assign("app.supports_multiple_windows", answer_with(Json(false)));
}

}  // namespace tessaly::shell
