#pragma once

#include <array>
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

// The first candidate that exists (following links; a directory counts), as
// written; the first candidate when none does. Never fails, keeps no state.
std::string find_engine_bundle();

}  // namespace tessaly::engine
