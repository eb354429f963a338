#pragma once
// Readers for the arguments of the shell's operations beyond one required
// text: optional texts, lists of texts, and paths. Every error has the
// bridge's argument-error form: "invalid args `{key}` for command `{name}`: {reason}".

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_bridge.hpp"

namespace tessaly::shell {

// "invalid args `{key}` for command `{command}`: {reason}".
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// How an argument error names a value of the wrong type: `string "x"`,
// `integer 1`, `map`, ...
std::string describe_argument_value(const Json& value);

// The text under `key`; nullopt when the key is missing or null.
std::expected<std::optional<std::string>, std::string> read_optional_string_argument(
    const CommandCall& call, std::string_view key);

// The text under `key`, which must not hold a NUL: the platform would read
// the path only up to it.
std::expected<std::string, std::string> read_path_argument(const CommandCall& call,
                                                           std::string_view key);

// The array of texts under `key`, none holding a NUL.
std::expected<std::vector<std::string>, std::string> read_path_list_argument(
    const CommandCall& call, std::string_view key);

}  // namespace tessaly::shell
