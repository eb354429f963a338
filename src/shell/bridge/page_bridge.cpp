#include "shell/bridge/page_bridge.hpp"

#include "core/json.hpp"
#include "platform/text.hpp"

#include <array>
#include <random>
#include <utility>
#include <vector>

namespace tessaly::shell {

std::string make_launch_secret() {
  std::random_device device;
  constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string secret;
  for (int i = 0; i < 32; ++i) {
    const unsigned byte = device() & 0xffu;
    secret.push_back(kHex[byte >> 4]);
    secret.push_back(kHex[byte & 0xfu]);
  }
  return secret;
}

std::expected<PageMessage, MalformedMessage> parse_page_message(std::string_view text) {
  const auto read = read_json(text);
  if (!read && read.error() == JsonReadError::too_deep) {
    return std::unexpected(MalformedMessage{std::nullopt, "the message has " + too_deep_reason(), {}});
  }
  if (!read || !read->is_object()) {
    return std::unexpected(MalformedMessage{std::nullopt, "the message is not a JSON object", {}});
  }
  const Json& message = *read;
  const auto call = message.find("call");
  if (call == message.end() || !call->is_number_unsigned()) {
    return std::unexpected(MalformedMessage{std::nullopt, "the message lacks its call number", {}});
  }
  const auto call_id = call->get<std::uint64_t>();
  const auto text_member = [&](std::string_view key) -> const std::string* {
    const auto member = message.find(key);
    return member != message.end() && member->is_string() ? &member->get_ref<const std::string&>()
                                                          : nullptr;
  };
  const std::string* secret = text_member("secret");
  const auto fail = [&](std::string reason) {
    return std::unexpected(MalformedMessage{call_id, std::move(reason), secret != nullptr ? *secret : ""});
  };
  const std::string* origin = text_member("origin");
  const std::string* name = text_member("name");
  if (secret == nullptr || origin == nullptr || name == nullptr) {
    return fail("the message lacks its secret, origin or name");
  }
  PageMessage parsed{
      .call_id = call_id, .secret = *secret, .origin = *origin, .call = {.name = *name}};

  const std::string* json = text_member("json");
  const auto bytes = message.find("bytes");
  if ((json != nullptr) == (bytes != message.end())) {
    return fail("the message needs either json or bytes");
  }
  if (json != nullptr) {
    auto arguments = read_json(*json);
    if (!arguments && arguments.error() == JsonReadError::too_deep) {
      return fail("the arguments have " + too_deep_reason());
    }
    if (!arguments) return fail("the arguments are not JSON");
    parsed.call.payload = std::move(*arguments);
    return parsed;
  }
  if (!bytes->is_array()) return fail("bytes must be an array of numbers");
  std::vector<std::uint8_t> body;
  body.reserve(bytes->size());
  for (const Json& byte : *bytes) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
      return fail("bytes must be numbers from 0 to 255");
    }
    body.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
  }
  parsed.call.payload = std::move(body);
  return parsed;
}

std::string encode_answer(std::optional<std::uint64_t> call_id, const CommandAnswer& result) {
  std::string head = "{\"call\":";
  head.append(call_id ? std::to_string(*call_id) : "null");
  // A text value (a scan report can be hundreds of megabytes) is escaped
  // straight into the answer; other values are small.
  if (!result) {
    return result.error().visit(
        [&](const auto& text) { return wrap_json_string(head + ",\"ok\":false,\"error\":", text, "}"); });
  }
  if (const text::CheckedText* text = result->text()) {
    return wrap_json_string(head + ",\"ok\":true,\"value\":", *text, "}");
  }
  const Json& value = result->json();
  if (value.is_string()) {
    return wrap_json_string(head + ",\"ok\":true,\"value\":", value.get_ref<const std::string&>(), "}");
  }
  return head + ",\"ok\":true,\"value\":" + dump_json(value) + "}";
}

PageBridge::PageBridge(const AccessPolicy& policy, const Url& ui_source, CommandHandler commands)
    : policy_(&policy),
      ui_origin_(ui_source.origin()),
      secret_(make_launch_secret()),
      commands_(std::move(commands)) {}

bool PageBridge::trusts(const MessageFacts& facts, std::string_view secret, std::string_view origin) const {
  const CallSource source{
      .window_label = facts.window_label,
      .page_url = facts.page_url,
      .from_bridge_script = facts.from_top_frame && secret == secret_,
      .script_origin = origin,
  };
  const PageCallRouter router{.policy = policy_, .ui_origin = ui_origin_, .commands = {}, .services = nullptr};
  return is_trusted_source(router, source);
}

void PageBridge::deliver(std::string_view text, const MessageFacts& facts,
                         const ServiceTable& services, const AnswerSender& send,
                         const TextAnswerSender& send_text) const noexcept {
  try {
    auto message = parse_page_message(text);
    // Only the bridge script's own messages get their number back.
    const auto numbered = [&](std::optional<std::uint64_t> call_id, const std::string& secret) {
      return secret == secret_ ? call_id : std::nullopt;
    };
    if (!message) {
      const MalformedMessage& malformed = message.error();
      send(encode_answer(numbered(malformed.call_id, malformed.secret), std::unexpected(malformed.reason)));
      return;
    }
    const CallSource source{
        .window_label = facts.window_label,
        .page_url = facts.page_url,
        .from_bridge_script = facts.from_top_frame && message->secret == secret_,
        .script_origin = message->origin,
    };
    const PageCallRouter router{
        .policy = policy_,
        .ui_origin = ui_origin_,
        .commands = commands_,
        .services = &services,
    };
    const std::optional<std::uint64_t> call_id = numbered(message->call_id, message->secret);
    route_page_call(router, source, message->call, [send, send_text, call_id](CommandAnswer result) {
      // A text answer goes on its own way only to a call the bridge script
      // made: an answer that names no call is a refusal.
      if (send_text && call_id && result) {
        if (text::CheckedText* checked = result->text()) return send_text({std::move(*checked), true, *call_id});
        if (const Json& value = result->json(); value.is_string()) {
          const std::string& string = value.get_ref<const std::string&>();
          // Text that is not UTF-8 keeps the answer text's replacement rules.
          if (text::valid_utf8_prefix(string) == string.size()) {
            return send_text({text::CheckedText::decode(string), true, *call_id});
          }
        }
      }
      if (send_text && call_id && !result) {
        if (text::CheckedText* checked = result.error().checked()) return send_text({std::move(*checked), false, *call_id});
      }
      send(encode_answer(call_id, result));
    });
  } catch (...) {
    // Only running out of memory gets here, before a call could be read;
    // the transport's own error path tells the script.
  }
}

}  // namespace tessaly::shell
