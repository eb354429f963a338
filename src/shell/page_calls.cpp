#include "page_calls.hpp"

#include <charconv>
#include <exception>

namespace tessaly::shell {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool window_is_granted(const AccessPolicy& policy, std::string_view label) {
  for (const std::string_view pattern : policy.window_patterns) {
    if (matches_pattern(pattern, label)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> http_origin(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower_ascii(url.substr(0, separator));
  std::string_view port_text;
  unsigned port = 0;
  if (scheme == "http") {
    port = 80;
  } else if (scheme == "https") {
    port = 443;
  } else {
    return std::nullopt;
  }

  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  // User info never names the host: "http://localhost:1430@elsewhere/" is elsewhere.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port_text = rest.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  if (!port_text.empty()) {
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535) {
      return std::nullopt;
    }
  }
  return scheme + "://" + lower_ascii(host) + ":" + std::to_string(port);
}

std::expected<PageMessage, std::string> parse_page_message(std::string_view text) {
  const auto read = read_json(text);
  if (!read && read.error() == JsonReadError::too_deep) {
    return std::unexpected("the message has " + too_deep_reason());
  }
  if (!read || !read->is_object()) return std::unexpected("the message is not a JSON object");
  const Json& message = *read;
  const auto text_member = [&](std::string_view key) -> const std::string* {
    const auto member = message.find(key);
    return member != message.end() && member->is_string() ? &member->get_ref<const std::string&>()
                                                          : nullptr;
  };
  const std::string* secret = text_member("secret");
  const std::string* origin = text_member("origin");
  const std::string* name = text_member("name");
  if (secret == nullptr || origin == nullptr || name == nullptr) {
    return std::unexpected("the message lacks its secret, origin or name");
  }
  PageMessage parsed{.secret = *secret, .origin = *origin, .call = {.name = *name}};

  const std::string* json = text_member("json");
  const auto bytes = message.find("bytes");
  if ((json != nullptr) == (bytes != message.end())) {
    return std::unexpected("the message needs either json or bytes");
  }
  if (json != nullptr) {
    auto arguments = read_json(*json);
    if (!arguments && arguments.error() == JsonReadError::too_deep) {
      return std::unexpected("the arguments have " + too_deep_reason());
    }
    if (!arguments) return std::unexpected("the arguments are not JSON");
    parsed.call.payload = std::move(*arguments);
    return parsed;
  }
  if (!bytes->is_array()) return std::unexpected("bytes must be an array of numbers");
  std::vector<std::uint8_t> body;
  body.reserve(bytes->size());
  for (const Json& byte : *bytes) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
      return std::unexpected("bytes must be numbers from 0 to 255");
    }
    body.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
  }
  parsed.call.payload = std::move(body);
  return parsed;
}

std::string encode_answer(const CommandResult& result) {
  Json answer = Json::object();
  answer["ok"] = result.has_value();
  if (result) {
    answer["value"] = *result;
  } else {
    answer["error"] = result.error();
  }
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_trusted_source(const PageCallRouter& router, const CallSource& source) {
  if (!source.from_bridge_script) return false;
  if (!window_is_granted(*router.policy, source.window_label)) return false;
  const std::optional<std::string> page = http_origin(source.page_url);
  return page && *page == router.ui_origin &&
         http_origin(source.script_origin) == router.ui_origin;
}

void route_page_call(const PageCallRouter& router, const CallSource& source,
                     const CommandCall& call, const Reply& reply) {
  const std::string& name = call.name;
  if (!is_trusted_source(router, source)) {
    reply(std::unexpected(refusal_text(name)));
    return;
  }

  if (!is_service_operation(name)) {
    if (!router.commands || !router.commands(call, reply)) {
      reply(std::unexpected(command_not_found(name)));
    }
    return;
  }

  std::optional<std::string> url;
  if (name == kOpenUrlOperation) {
    auto text = read_string_argument(call, name, "url");
    if (!text) {
      reply(std::unexpected(std::move(text.error())));
      return;
    }
    url = std::move(*text);
  }
  const AccessRequest request{
      .window_label = source.window_label,
      .page_is_local = true,
      .operation = name,
      .url = url ? std::optional<std::string_view>(*url) : std::nullopt,
  };
  if (auto access = check_access(*router.policy, request); !access) {
    reply(std::unexpected(std::move(access.error())));
    return;
  }

  const auto operation = router.services->find(name);
  if (operation == router.services->end()) {
    reply(std::unexpected(command_not_found(name)));
    return;
  }
  CommandResult result;
  try {
    result = operation->second(call);
  } catch (const std::exception& e) {
    result = std::unexpected(std::string(e.what()));
  }
  reply(std::move(result));
}

}  // namespace tessaly::shell
