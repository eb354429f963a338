// The engine locator's order, the same on every OS. Where an installed app
// keeps its bundle is the OS files' part (engine_locator_posix.cpp,
// engine_locator_win32.cpp).
#include "core/engine/engine_locator.hpp"

#include <system_error>

namespace tessaly::engine {
namespace {

// status() follows links; any failure counts as "not there".
bool is_there(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

std::string find_engine_bundle(const std::optional<std::filesystem::path>& installed) {
  for (const std::string_view candidate : kBundleCandidates) {
    if (is_there(std::filesystem::path(candidate))) return std::string(candidate);
  }
  // After the development tree's places, so that a working copy that holds
  // a bundle of its own keeps using it even where the package is installed.
  if (installed && is_there(*installed)) {
    const std::u8string text = installed->u8string();  // UTF-8 on every OS, as arguments are
    return std::string(text.begin(), text.end());
  }
  return std::string(kBundleCandidates.front());
}

std::string find_engine_bundle() { return find_engine_bundle(installed_bundle()); }

}  // namespace tessaly::engine
