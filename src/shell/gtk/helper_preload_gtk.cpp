/*
 * Finds the full paths of libraries already loaded in this process and appends them to LD_PRELOAD
 * for as long as the object lives. The constructor keeps the earlier value in previous_, and the
 * destructor writes it back. An empty added_ tells the destructor that the environment was never
 * touched.
 */
#include "shell/gtk/helper_preload_gtk.hpp"

#include <link.h>

#include <cstdlib>

namespace tessaly::shell::gtk {

namespace {

constexpr const char* kPreloadVariable = "LD_PRELOAD";

struct Search {
  std::string_view file_name;
  std::optional<std::string> path;
};

int match_library(dl_phdr_info* info, size_t, void* data) {
  auto& search = *static_cast<Search*>(data);
  const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  const auto slash = path.rfind('/');
  // A name without a slash, such as the main program's empty one, cannot match. Returning 0
  // continues dl_iterate_phdr's walk; the 1 below ends it at the first match.
  if (slash == std::string_view::npos || path.substr(slash + 1) != search.file_name) return 0;
  search.path.emplace(path);
  return 1;
}

}  // namespace

std::optional<std::string> loaded_library_path(std::string_view file_name) {
  Search search{.file_name = file_name, .path = std::nullopt};
  dl_iterate_phdr(match_library, &search);
  return search.path;
}

HelperPreload::HelperPreload(std::string_view file_names) {
  while (!file_names.empty()) {
    const auto end = file_names.find(':');
    const std::string_view name = file_names.substr(0, end);
    file_names = end == std::string_view::npos ? std::string_view{} : file_names.substr(end + 1);
    if (name.empty()) continue;
    if (const auto path = loaded_library_path(name)) {
      if (!added_.empty()) added_ += ':';
      added_ += *path;
    }
  }
  if (added_.empty()) return;
  const char* previous = std::getenv(kPreloadVariable);
  std::string value = added_;
  if (previous != nullptr) {
    // Copied before setenv can invalidate getenv's pointer. A variable set but empty is kept too,
    // so the destructor restores it as empty instead of unsetting it.
    previous_.emplace(previous);
    if (!previous_->empty()) value = *previous_ + ":" + added_;
  }
  setenv(kPreloadVariable, value.c_str(), 1);
}

HelperPreload::~HelperPreload() {
  if (added_.empty()) return;
  if (previous_) {
    setenv(kPreloadVariable, previous_->c_str(), 1);
  } else {
    unsetenv(kPreloadVariable);
  }
}

}  // namespace tessaly::shell::gtk
