#include "engine_locator.hpp"

#include <filesystem>
#include <system_error>

namespace tessaly::engine {

std::string find_engine_bundle() {
  for (const std::string_view candidate : kBundleCandidates) {
    std::error_code error;
    // status() follows links; any failure counts as "not there".
    if (std::filesystem::exists(std::filesystem::path(candidate), error)) {
      return std::string(candidate);
    }
  }
  return std::string(kBundleCandidates.front());
}

}  // namespace tessaly::engine
