/*
 * Reads typed arguments out of a command call and words the errors for those that do not fit. The
 * lookup by key keeps three outcomes apart: a value, no such key, and a bytes payload, which has
 * no keys at all. The readers build on it, check the Json type strictly without converting between
 * types, and return copies, so their results do not depend on the call staying alive. Failures are
 * texts that name the key and the command.
 */
#include "shell/services/service_arguments.hpp"

namespace tessaly::shell {
namespace {

constexpr std::string_view kNulReason = "the path contains a NUL character";

// The value under `key`: null when the key is missing, an error for a bytes payload.
std::expected<const Json*, std::string> find_argument(const CommandCall& call,
                                                      std::string_view key) {
  // The payload is either Json or raw bytes; get_if gives null for the latter.
  const Json* args = std::get_if<Json>(&call.payload);
  if (args == nullptr) {
    std::string reason = "command ";
    reason.append(call.name).append(" expected a value for key ").append(key);
    reason.append(" but the IPC call used a bytes payload");
    return std::unexpected(argument_error(call.name, key, reason));
  }
  // Json that is no object (an array, a number, null) has no keys, so the argument counts as
  // missing rather than as an error here.
  if (!args->is_object()) return nullptr;
  const auto member = args->find(key);
  // Points into the call's payload, so it is good only while the call lives. A key whose value is
  // Json null gives a non-null pointer: present, but null.
  return member == args->end() ? nullptr : &*member;
}

std::string missing(const CommandCall& call, std::string_view key) {
  std::string reason = "command ";
  reason.append(call.name).append(" missing required key ").append(key);
  return argument_error(call.name, key, reason);
}

// For the string "7" where a boolean belongs, the reason reads: invalid type: string "7", expected
// a boolean.
std::string wrong_type(const CommandCall& call, std::string_view key, const Json& value,
                       std::string_view expected) {
  std::string reason = "invalid type: " + describe_argument_value(value) + ", expected ";
  reason.append(expected);
  return argument_error(call.name, key, reason);
}

// For required arguments: a missing key becomes an error here, so callers may dereference the
// pointer they get. A Json null passes and is then refused by the caller's type check.
std::expected<const Json*, std::string> present(const CommandCall& call, std::string_view key) {
  TESSALY_TRY(value, find_argument(call, key));
  if (*value == nullptr) return std::unexpected(missing(call, key));
  return *value;
}

}  // namespace

// dump() quotes and escapes the string, so control characters in it show up as escapes in the
// error text.
std::string describe_argument_value(const Json& value) {
  return value.is_string() ? "string " + value.dump() : describe_unexpected_value(value);
}

// Success with a null pointer means the key is missing; callers must test for it before
// dereferencing.
std::expected<const Json*, std::string> find_argument_value(const CommandCall& call,
                                                            std::string_view key) {
  return find_argument(call, key);
}

std::expected<std::uint64_t, std::string> read_unsigned_argument(const CommandCall& call,
                                                                 std::string_view key,
                                                                 std::uint64_t max) {
  TESSALY_TRY(value, present(call, key));
  const Json& number = **value;
  // is_number_integer also holds for unsigned numbers, so the unsigned test comes first: 2^63 read
  // as int64_t would come out negative and be refused. The second half admits non-negative numbers
  // stored as signed. Negative numbers and floats, 7.0 included, fall through to the type error.
  if (number.is_number_unsigned() || (number.is_number_integer() && number.get<std::int64_t>() >= 0)) {
    const auto n = number.get<std::uint64_t>();
    // `max` itself is accepted; a larger number is reported as a bad value, not as a bad type.
    if (n > max) {
      return std::unexpected(argument_error(
          call.name, key, "invalid value: integer `" + std::to_string(n) + "`, expected at most " +
                              std::to_string(max)));
    }
    return n;
  }
  return std::unexpected(wrong_type(call, key, number, "an unsigned integer"));
}

std::expected<bool, std::string> read_bool_argument(const CommandCall& call, std::string_view key) {
  TESSALY_TRY(value, present(call, key));
  if (!(*value)->is_boolean()) return std::unexpected(wrong_type(call, key, **value, "a boolean"));
  return (*value)->get<bool>();
}

std::expected<std::vector<std::uint8_t>, std::string> read_bytes_argument(const CommandCall& call,
                                                                         std::string_view key) {
  // A bytes payload is taken whole as the argument, whatever `key` is. This must come before the
  // lookup, which refuses such payloads.
  if (const auto* body = std::get_if<std::vector<std::uint8_t>>(&call.payload)) return *body;
  TESSALY_TRY(value, present(call, key));
  if (!(*value)->is_array()) {
    return std::unexpected(wrong_type(call, key, **value, "a sequence of bytes"));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve((*value)->size());
  for (const Json& item : **value) {
    // An unsigned number above 255 fails the first test and also the second: 256 is too large
    // there, and one beyond the int64_t range turns negative.
    const bool byte = (item.is_number_unsigned() && item.get<std::uint64_t>() <= 255) ||
                      (item.is_number_integer() && item.get<std::int64_t>() >= 0 &&
                       item.get<std::int64_t>() <= 255);
    // The error describes the offending item, not the whole array, and the bytes gathered so far
    // are dropped.
    if (!byte) return std::unexpected(wrong_type(call, key, item, "a byte (an integer 0 to 255)"));
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

// Gives, for key "path" and command "path.dirname": invalid args `path` for command
// `path.dirname`: followed by the reason.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::expected<std::optional<std::string>, std::string> read_optional_string_argument(
    const CommandCall& call, std::string_view key) {
  TESSALY_TRY(value, find_argument(call, key));
  // Missing and null both mean "not given", while an empty string is a given value and comes back
  // as "".
  if (*value == nullptr || (*value)->is_null()) return std::nullopt;
  if (!(*value)->is_string()) return std::unexpected(wrong_type(call, key, **value, "a string"));
  return (*value)->get<std::string>();
}

std::expected<std::string, std::string> read_path_argument(const CommandCall& call,
                                                           std::string_view key) {
  TESSALY_TRY(value, find_argument(call, key));
  if (*value == nullptr) return std::unexpected(missing(call, key));
  if (!(*value)->is_string()) return std::unexpected(wrong_type(call, key, **value, "a string"));
  std::string text = (*value)->get<std::string>();
  if (text.find('\0') != std::string::npos) {
    return std::unexpected(argument_error(call.name, key, kNulReason));
  }
  return text;
}

std::expected<std::vector<std::string>, std::string> read_path_list_argument(
    const CommandCall& call, std::string_view key) {
  TESSALY_TRY(value, find_argument(call, key));
  if (*value == nullptr) return std::unexpected(missing(call, key));
  if (!(*value)->is_array()) {
    return std::unexpected(wrong_type(call, key, **value, "a sequence of strings"));
  }
  // An empty array is valid and gives an empty list; the first item that is no string, or holds a
  // NUL, fails the whole call.
  std::vector<std::string> texts;
  for (const Json& item : **value) {
    if (!item.is_string()) return std::unexpected(wrong_type(call, key, item, "a string"));
    texts.push_back(item.get<std::string>());
    if (texts.back().find('\0') != std::string::npos) {
      return std::unexpected(argument_error(call.name, key, kNulReason));
    }
  }
  return texts;
}

}  // namespace tessaly::shell
