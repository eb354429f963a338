#pragma once
// Readers for the arguments of the shell's operations beyond one required
// text: optional texts, lists of texts, and paths. Every error has the
// bridge's argument-error form: "invalid args `{key}` for command `{name}`: {reason}".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_bridge.hpp"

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

// The value under `key`, which may be missing (nullptr) or null; an error
// for a bytes payload.
std::expected<const Json*, std::string> find_argument_value(const CommandCall& call,
                                                            std::string_view key);

// The unsigned integer under `key`, at most `max`.
std::expected<std::uint64_t, std::string> read_unsigned_argument(const CommandCall& call,
                                                                 std::string_view key,
                                                                 std::uint64_t max);

// The boolean under `key`.
std::expected<bool, std::string> read_bool_argument(const CommandCall& call, std::string_view key);

// Bytes: the call's raw byte body when it has one, otherwise the array of
// integers 0 to 255 under `key`.
std::expected<std::vector<std::uint8_t>, std::string> read_bytes_argument(const CommandCall& call,
                                                                         std::string_view key);

}  // namespace tessaly::shell
