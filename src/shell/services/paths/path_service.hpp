#pragma once
// The path service of the pages ("path.*"): the named folders of the platform
// and of this application, and path arithmetic by the platform's rules.

#include <functional>
#include <optional>
#include <string>

#include "shell/services/paths/known_folders.hpp"
#include "shell/bridge/page_calls.hpp"
#include "shell/services/paths/path_rules.hpp"

namespace tessaly::shell {

// What the path service asks of the platform, each time it is called.
struct PathPlatform {
  PathStyle style = native_path_style();
  std::function<KnownFolders()> folders = known_folders;
  std::function<std::optional<std::string>()> working_folder = shell::working_folder;
};

// Adds "path.resolve_directory" {directory}, "path.resolve" {paths},
// "path.normalize" {path}, "path.join" {paths}, "path.dirname" {path},
// "path.basename" {path, ext?}, "path.extname" {path} and "path.is_absolute"
// {path}. The application's own folders are named after `identifier`.
void add_path_services(ServiceTable& services, const std::string& identifier,
                       PathPlatform platform = {});

}  // namespace tessaly::shell
