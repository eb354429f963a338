#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tessaly::ipc {

// Standard base64 (RFC 4648, '+' and '/'), padding optional. nullopt on any
// character outside the alphabet or a malformed length.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace tessaly::ipc
