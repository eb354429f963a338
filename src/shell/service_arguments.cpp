/*
 * Looks up one argument in a call's JSON payload and turns it into a checked C++ value or an error
 * text for the caller. The readers all start at find_argument, which settles the payload's form
 * and whether the key is there. Each reader then decides what a missing key or a null means,
 * checks the type and copies the text out. Every failure is worded by argument_error, and nothing
 * is kept between calls.
 */
#include "service_arguments.hpp"

namespace tessaly::shell {
namespace {

constexpr std::string_view kNulReason = "the path contains a NUL character";

// The value under `key`: null when the key is missing, an error for a bytes payload.
std::expected<const Json*, std::string> find_argument(const CommandCall& call,
                                                      std::string_view key) {
  const Json* args = std::get_if<Json>(&call.payload);
  if (args == nullptr) {
    std::string reason = "command ";
    reason.append(call.name).append(" expected a value for key ").append(key);
    reason.append(" but the IPC call used a bytes payload");
    return std::unexpected(argument_error(call.name, key, reason));
  }
  // A JSON payload that is no object, such as an array or null, has no keys, so it counts as a
  // missing key.
  if (!args->is_object()) return nullptr;
  const auto member = args->find(key);
  // The pointer leads into the call's own payload, so it must not be used after the call is gone.
  return member == args->end() ? nullptr : &*member;
}

std::string missing(const CommandCall& call, std::string_view key) {
  std::string reason = "command ";
  reason.append(call.name).append(" missing required key ").append(key);
  return argument_error(call.name, key, reason);
}

std::string wrong_type(const CommandCall& call, std::string_view key, const Json& value,
                       std::string_view expected) {
  std::string reason = "invalid type: " + describe_argument_value(value) + ", expected ";
  reason.append(expected);
  return argument_error(call.name, key, reason);
}

}  // namespace

std::string describe_argument_value(const Json& value) {
  return value.is_string() ? "string " + value.dump() : describe_unexpected_value(value);
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::expected<std::optional<std::string>, std::string> read_optional_string_argument(
    const CommandCall& call, std::string_view key) {
  auto value = find_argument(call, key);
  if (!value) return std::unexpected(std::move(value.error()));
  // The pointer is tested before it is followed: a missing key is nullptr here, while a null in
  // the JSON is a real value.
  if (*value == nullptr || (*value)->is_null()) return std::nullopt;
  if (!(*value)->is_string()) return std::unexpected(wrong_type(call, key, **value, "a string"));
  return (*value)->get<std::string>();
}

std::expected<std::string, std::string> read_path_argument(const CommandCall& call,
                                                           std::string_view key) {
  auto value = find_argument(call, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value == nullptr) return std::unexpected(missing(call, key));
  // A null ends here as a wrong type, because only the optional reader takes null for a missing
  // key.
  if (!(*value)->is_string()) return std::unexpected(wrong_type(call, key, **value, "a string"));
  std::string text = (*value)->get<std::string>();
  if (text.find('\0') != std::string::npos) {
    return std::unexpected(argument_error(call.name, key, kNulReason));
  }
  return text;
}

std::expected<std::vector<std::string>, std::string> read_path_list_argument(
    const CommandCall& call, std::string_view key) {
  auto value = find_argument(call, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value == nullptr) return std::unexpected(missing(call, key));
  if (!(*value)->is_array()) {
    return std::unexpected(wrong_type(call, key, **value, "a sequence of strings"));
  }
  std::vector<std::string> texts;
  // The first bad item fails the whole list, and an empty array gives an empty list.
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
