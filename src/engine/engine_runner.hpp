#pragma once
// The scan and clean commands: the engine bundle run by `node`.

#include <string>
#include <vector>

#include "../command_result.hpp"

namespace tessaly::engine {

inline constexpr std::string_view kNodeProgram = "node";
inline constexpr std::string_view kLaunchErrorPrefix = "Process launch error: ";
inline constexpr std::string_view kScanErrorPrefix = "Scan error: ";

std::vector<std::string> scan_arguments(const std::string& bundle, const std::string& workspace);
std::vector<std::string> clean_arguments(const std::string& bundle, const std::string& workspace);

// The scan report (standard output, as text known to be valid UTF-8) or "Scan error: {stderr}" when
// the engine failed with nothing but white space on standard output.
CommandAnswer execute_scan(const std::string& workspace_path);

// Runs the clean, drops its outcome, then answers the following scan's
// standard output whatever its exit code.
CommandAnswer execute_clean(const std::string& workspace_path);

}  // namespace tessaly::engine
