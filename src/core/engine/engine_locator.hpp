#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::engine {

// Where the engine bundle may lie, tried in this order. Relative candidates
// are resolved against the current working directory at the time of the call.
inline constexpr std::array<std::string_view, 4> kBundleCandidates = {
    "d:/Brenvik/Tessaly/packages/cli/dist/tessaly.bundle.cjs",
    "../../packages/cli/dist/tessaly.bundle.cjs",
    "./tessaly.bundle.cjs",
    "tessaly.bundle.cjs",
};

inline constexpr std::string_view kBundleFileName = "tessaly.bundle.cjs";

// The bundle an installed app carries, found from the program's own path
// whatever the working directory: in the program's own folder on Windows,
// in its private library folder (<prefix>/lib/tessaly-desktop) on Linux.
// Nothing when the program's path cannot be read. Defined once per OS
// (engine_locator_posix.cpp, engine_locator_win32.cpp); only a path, the
// file may not exist.
std::optional<std::filesystem::path> installed_bundle();

// The first of the candidates that exists (following links; a directory
// counts), as written; then `installed` when it exists, as its path's text;
// the first candidate when none does. Never fails, keeps no state.
std::string find_engine_bundle(const std::optional<std::filesystem::path>& installed);

// find_engine_bundle(installed_bundle()): what a scan or a clean runs.
std::string find_engine_bundle();

}  // namespace tessaly::engine
