// Linux and other POSIX systems: the bundle lies in the program's private
// library folder, found from /proc/self/exe as the web process extension is.
#if defined(_WIN32)
#error "engine_locator_posix.cpp is for POSIX systems only"
#endif

#include "core/engine/engine_locator.hpp"

#include <system_error>

#ifndef TESSALY_PRIVATE_LIBRARY_FROM_PROGRAM
#error "TESSALY_PRIVATE_LIBRARY_FROM_PROGRAM (\"../lib/tessaly-desktop\") comes from src/core/engine/CMakeLists.txt"
#endif

namespace tessaly::engine {

std::optional<std::filesystem::path> installed_bundle() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return std::nullopt;
  return (program.parent_path() / TESSALY_PRIVATE_LIBRARY_FROM_PROGRAM / kBundleFileName)
      .lexically_normal();
}

}  // namespace tessaly::engine
